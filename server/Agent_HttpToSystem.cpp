/*
 * Runs one HTTP request on its own thread and records its outcome in the base class's fields.
 * SendRequest makes a new client for each call, capped at MaxResponseBytes, and writes the answer
 * body into FResponse. The base Execute does a GET and records only a 2xx answer. The derived
 * threads go through RunRequest instead, which records failures too and hands a 2xx body to a
 * callback that keeps it.
 */
#include "server/Agent_HttpToSystem.h"

// ---- TAgent_HttpToSystem_Base ----

TAgent_HttpToSystem_Base::TAgent_HttpToSystem_Base(std::string AUrl)
    : FUrl(std::move(AUrl)), FResponse(std::make_unique<TStringStream>()) {
  SetFreeOnTerminate(true);
}

TAgent_HttpToSystem_Base::~TAgent_HttpToSystem_Base() {
  // StopAndWait runs before FResponse is released, the stream that Execute writes into.
  StopAndWait();
  FResponse.reset();
}

THttpResult TAgent_HttpToSystem_Base::SendRequest(TStream* Body) {
  THttpOptions Options;
  Options.MaxStreamBytes = MaxResponseBytes;
  THttpClient Client(Options);
  // A null Body makes a GET; a POST sends Body from its current position.
  return Body ? Client.Post(FUrl, *Body, *FResponse) : Client.Get(FUrl, *FResponse);
}

void TAgent_HttpToSystem_Base::RecordSuccess(const THttpResult& Result) {
  FResponseCode = Result.Code;
  FResponseText = Result.StatusLine;
  FSuccess = true;
}

void TAgent_HttpToSystem_Base::RecordFailure(const THttpResult& Result) {
  FResponseCode = Result.Code;
  FResponseText = Result.FailureText();
}

void TAgent_HttpToSystem_Base::Execute() {
  // After a failed request nothing is recorded: code, text and success keep 0, empty and false.
  const THttpResult Result = SendRequest(nullptr);
  if (!Result.Success2xx()) return;
  FResponseCode = Result.Code;
  FResponseText = Result.StatusLine;
  FSuccess = IsSuccessful();
}

// ---- TAgent_HttpToText ----

TAgent_HttpToText::TAgent_HttpToText(std::string AUrl) : TAgent_HttpToSystem_Base(std::move(AUrl)) {}

TAgent_HttpToText::TAgent_HttpToText(std::string AUrl, const std::string& APost)
    : TAgent_HttpToSystem_Base(std::move(AUrl)) {
  // An empty APost leaves FData_ToPost null, which makes Execute send a GET.
  if (!APost.empty()) FData_ToPost = std::make_unique<TStringStream>(APost);
}

TAgent_HttpToText::TAgent_HttpToText(std::string AUrl, std::unique_ptr<TMemoryStream> AMS)
    : TAgent_HttpToSystem_Base(std::move(AUrl)), FData_ToPost(std::move(AMS)) {
  // SendRequest posts from the stream's position, so rewinding sends every byte of AMS.
  if (FData_ToPost) FData_ToPost->SetPosition(0);
}

TAgent_HttpToText::~TAgent_HttpToText() {
  StopAndWait();
  FData_Received.reset();
  FData_ToPost.reset();
}

void TAgent_HttpToText::Execute() {
  RunRequest(FData_ToPost.get(),
             [this] { FData_Received = std::make_unique<TStringStream>(FResponse->DataString()); });
}

void TAgent_HttpToSystem_Base::RunRequest(TStream* Body, const std::function<void()>& TakeAnswer) {
  const THttpResult Result = SendRequest(Body);
  if (!Result.Success2xx()) {
    RecordFailure(Result);
    return;
  }
  // An exception from TakeAnswer, such as one from copying the body, ends in RecordFailure, which
  // overwrites the recorded code and text.
  try {
    RecordSuccess(Result);
    TakeAnswer();
  } catch (...) {
    RecordFailure(Result);
  }
}
