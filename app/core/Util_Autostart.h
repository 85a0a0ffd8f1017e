#pragma once
// TvoktAutostart: start at login. On this platform it keeps its settings and registers nothing:
// Autostart always reads false and cannot be switched on (the user adds the application to the
// login items by hand). The owner (the main window) holds and frees it. Main thread only.

#include <string>

#include "platform/Object.h"

class TvoktAutostart : public TObject {
 public:
  explicit TvoktAutostart(TObject* AOwner);
  TvoktAutostart(TObject* AOwner, std::string AppName, std::string AppFQFile);
  ~TvoktAutostart() override;

  TObject* Owner() const { return FOwner; }

  bool PerUser() const { return FPerUser; }
  void SetPerUser(bool Value) { FPerUser = Value; }
  const std::string& ApplicationName() const { return FApplicationName; }
  void SetApplicationName(std::string Value) { FApplicationName = std::move(Value); }
  const std::string& AppFQFilename() const { return FAppFQFilename; }
  void SetAppFQFilename(std::string Value) { FAppFQFilename = std::move(Value); }
  bool Autostart() const { return GetAutostart(); }
  void SetAutostart(bool Value);

 private:
  bool GetAutostart() const;

  TObject* FOwner;
  bool FPerUser = true;
  std::string FApplicationName;
  std::string FAppFQFilename;
};
