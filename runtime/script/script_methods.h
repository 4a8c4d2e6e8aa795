// The 23 methods of the scripts' global object "window" in the runtime, callable as window.Name() or
// as Name(), names matched without regard to letter case (as the studio's check matches them):
// tags (ReadFromTag, WriteToTag, GetTagQuality, MoveValue, GetTagBCD, GetTagBCDR, SaveToDB), BACnet
// objects (GetBACnetValue, SetBACnetValue), time (GetDayStr, GetTimeStr, Sleep), timers (setTimeout,
// setInterval, clearTimeout, clearInterval), the frame log (OutputDebugString), programs (LaunchApp,
// when the runtime allows it) and the methods that have no meaning on a Linux runtime (CreateObject,
// FindWindow, SendKey, SendKeys: refused with a log line; alert: does nothing).
//
// A method given a tag or object that the runtime does not have, or a value the tag cannot take, throws
// an Error that names it; uncaught, it is logged with the script's name and line.
#pragma once

#include <cstddef>

struct duk_hthread;

// Puts the methods on the object on the top of ctx's value stack (a script's global object).
void AddScriptMethods(duk_hthread* ctx);
// The method's name as the table spells it, when the text names one in any letter case; else null.
const char* FindScriptMethodName(const char* pszText, std::size_t nLength);

// The number a tag's value text gives as binary-coded decimal, its bytes reversed first when bReversed
// (16 bits for Word and Short tags, 32 for DWord and Long, else by the value's size). False when the text
// is no whole number of that width or a digit is above 9.
bool DecodeTagBcd(const char* pszValue, int nDataType, bool bReversed, long long& nNumber);
