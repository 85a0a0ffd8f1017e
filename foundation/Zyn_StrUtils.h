#pragma once
// Cutting a text into fields at a delimiter, one field per call. Stateless; any thread.

#include <string>
#include <string_view>

// Returns the part of S before the first Delimiter and leaves in S what follows it (the delimiter
// removed). Without a delimiter in S (an empty Delimiter is never found) returns all of S and
// empties it; on an empty S returns the empty text.
std::string PopStr(std::string& S, std::string_view Delimiter);
// The same on a view: the field is a view into the text that S viewed.
std::string_view PopStr(std::string_view& S, std::string_view Delimiter);
