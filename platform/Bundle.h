#pragma once
// The application bundle and the operating system, as the version tool sees them. A bundle is a
// folder "<Name>.app" holding Contents/Info.plist, an XML property list whose top-level dictionary
// carries "CFBundleVersion" as a <string>. The running program's bundle is the nearest ancestor
// folder of its executable whose name ends in ".app". Stateless; any thread.

#include <string>
#include <string_view>

// The nearest ancestor folder of ExecutablePath whose name ends in ".app"; "" when there is none.
std::string Bundle_FindEnclosing(std::string_view ExecutablePath);
// The bundle of the running program (/proc/self/exe); "" when it does not run from one.
std::string Bundle_MainPath();

// The <string> value of Key in the top-level dictionary of BundleFolder/Contents/Info.plist. False
// when the folder, the file or the key is missing, the file is not a well-formed XML property list,
// or the value is not a <string>. No document type or external entity is ever processed.
bool Bundle_ReadInfoString(const std::string& BundleFolder, std::string_view Key, std::string& Value);
// "CFBundleVersion" of the bundle folder, "" when it cannot be read.
std::string Bundle_Version(const std::string& BundleFolder);

// The operating system from uname: "<system name> (Version <major>.<minor>.<build>)", the three
// numbers taken from the kernel release ("6.1.0-18-amd64" gives 6.1.0; missing numbers are 0).
std::string OS_VersionLine();

enum class TOSArchitecture { arIntelX86, arIntelX64, arARM32, arARM64, arOther };
// The machine's processor architecture as uname reports it.
TOSArchitecture OS_Architecture();
