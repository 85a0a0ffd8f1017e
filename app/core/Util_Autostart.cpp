/*
 * Nothing is registered here. The getter is a constant false, the setter discards its argument,
 * and the constructor's name and path are only kept.
 */
#include "app/core/Util_Autostart.h"

TvoktAutostart::TvoktAutostart(TObject* AOwner) : FOwner(AOwner) {}

TvoktAutostart::TvoktAutostart(TObject* AOwner, std::string AppName, std::string AppFQFile)
    : FOwner(AOwner), FApplicationName(std::move(AppName)), FAppFQFilename(std::move(AppFQFile)) {}

TvoktAutostart::~TvoktAutostart() = default;

bool TvoktAutostart::GetAutostart() const {
  return false;
}

void TvoktAutostart::SetAutostart(bool) {}
