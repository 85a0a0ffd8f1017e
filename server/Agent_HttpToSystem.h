#pragma once
// One-request threads for the server system API. Each is created suspended with its URL; the owner
// sets the tags and OnTerminate on the main thread, calls Start, and reads the outcome only in
// OnTerminate (main thread), after Execute has ended. The thread frees itself after OnTerminate
// unless the owner switched FreeOnTerminate off (then: WaitFor, then delete).
//
// Outcome: a completed answer with status 200..299 sets Success, ResponseCode and the whole status
// line as ResponseText ("HTTP/1.1 200 OK"), and reads the body (as UTF-8 bytes) into the received
// record or text. Anything else leaves Success false, ResponseCode the status received (-1 when no
// answer came) and ResponseText the reason phrase ("Not Found"; empty when no answer came).
// Cancelling: clear OnTerminate, Terminate, forget the pointer; the request still runs to its end,
// unheard, and the thread frees itself.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "platform/Http.h"
#include "platform/Object.h"
#include "platform/Streams.h"
#include "platform/Thread.h"

class TAgent_HttpToSystem_Base : public TThread {
 public:
  // Largest answer body a request thread accepts; a longer one fails the request.
  static constexpr int64_t MaxResponseBytes = 16 * 1024 * 1024;

  // Suspended, self-freeing, with an empty response stream.
  explicit TAgent_HttpToSystem_Base(std::string AUrl);
  ~TAgent_HttpToSystem_Base() override;

  // True when ResponseCode is from 200 to 299.
  bool IsSuccessful() const { return FResponseCode >= 200 && FResponseCode <= 299; }

  const std::string& Url() const { return FUrl; }
  bool Success() const { return FSuccess; }
  // The answer's body as received.
  TStringStream& Response() { return *FResponse; }
  int32_t ResponseCode() const { return FResponseCode; }
  const std::string& ResponseText() const { return FResponseText; }

  // Free for the owner; the thread neither sets nor reads them.
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  TObject* TagObject() const { return FTagObject; }
  void SetTagObject(TObject* Value) { FTagObject = Value; }
  const std::string& TagString() const { return FTagString; }
  void SetTagString(std::string Value) { FTagString = std::move(Value); }

 protected:
  // A plain GET: code, status line and success are recorded only for an answer of 200..299.
  void Execute() override;

  // Sends the request (a POST of Body from its position, or a GET without one) on a new client,
  // the answer's body into FResponse.
  THttpResult SendRequest(TStream* Body);
  // Records a completed 2xx answer: code, whole status line, success.
  void RecordSuccess(const THttpResult& Result);
  // Records a failed request: code received (or -1) and the reason phrase, or what failed when a
  // success status did not count.
  void RecordFailure(const THttpResult& Result);
  // The request of the generic threads: sends it with Body; on a 2xx answer records the success and
  // lets TakeAnswer keep the body. Anything raised on the way counts as a failed request.
  void RunRequest(TStream* Body, const std::function<void()>& TakeAnswer);

  std::string FUrl;
  bool FSuccess = false;
  std::unique_ptr<TStringStream> FResponse;
  int32_t FResponseCode = 0;
  std::string FResponseText;
  int32_t FTag = 0;
  TObject* FTagObject = nullptr;
  std::string FTagString;
};

// A request whose successful answer is read into a new record of type T (a record with a
// parameterless constructor). A body that is not T's document leaves the record at its defaults and
// the request still counts as successful.
template <typename T>
requires std::derived_from<T, TDOX_Base> && std::default_initializable<T>
class TAgent_HttpToSystem : public TAgent_HttpToSystem_Base {
 public:
  // A GET of AUrl.
  explicit TAgent_HttpToSystem(std::string AUrl) : TAgent_HttpToSystem_Base(std::move(AUrl)) {}
  // A POST of APost's document (empty document name, so the root is "Configuration"); without
  // APost a GET. APost stays the caller's.
  TAgent_HttpToSystem(std::string AUrl, TDOX_Base* APost) : TAgent_HttpToSystem_Base(std::move(AUrl)) {
    if (APost) FData_ToPost = std::make_unique<TStringStream>(APost->SaveTo_String(""));
  }
  ~TAgent_HttpToSystem() override {
    StopAndWait();
    FData_Received.reset();
    FData_ToPost.reset();
  }

  // The record read from a successful answer, or null; owned by the thread.
  T* Data_Received() const { return FData_Received.get(); }
  // Takes the received record away from the thread (null when none).
  std::unique_ptr<T> ReleaseData_Received() { return std::move(FData_Received); }
  // The POST body, or null for a GET.
  TStringStream* Data_ToPost() const { return FData_ToPost.get(); }

 protected:
  void Execute() override {
    RunRequest(FData_ToPost.get(), [this] {
      FData_Received = std::make_unique<T>();
      FData_Received->LoadFrom_String(FResponse->DataString());
    });
  }

 private:
  std::unique_ptr<TStringStream> FData_ToPost;
  std::unique_ptr<T> FData_Received;
};

// A request whose successful answer is kept as text.
class TAgent_HttpToText : public TAgent_HttpToSystem_Base {
 public:
  // A GET of AUrl.
  explicit TAgent_HttpToText(std::string AUrl);
  // A POST of APost's UTF-8 bytes; an empty APost makes a GET.
  TAgent_HttpToText(std::string AUrl, const std::string& APost);
  // A POST of all of AMS's bytes; the thread owns AMS. Without AMS a GET.
  TAgent_HttpToText(std::string AUrl, std::unique_ptr<TMemoryStream> AMS);
  ~TAgent_HttpToText() override;

  // The body of a successful answer, or null; owned by the thread.
  TStringStream* Data_Received() const { return FData_Received.get(); }
  std::unique_ptr<TStringStream> ReleaseData_Received() { return std::move(FData_Received); }
  TStream* Data_ToPost() const { return FData_ToPost.get(); }

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TStream> FData_ToPost;
  std::unique_ptr<TStringStream> FData_Received;
};
