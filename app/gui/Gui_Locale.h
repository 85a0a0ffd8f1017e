#pragma once
// The date-time format settings of the user's locale, for the texts the windows show: the time
// separator and the month names come from the system locale; everything else keeps the English
// defaults. Built once, on first use (GUI thread).

#include "platform/DateTime.h"

const TFormatSettings& LocaleFormatSettings();
