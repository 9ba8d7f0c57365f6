#pragma once
// A colour from six hexadecimal digits, as the backend writes them ("FCF8E3", "#8A6D3B", "0X22B3FF").

#include <string>

#include "platform/ui/Color.h"

// Trimmed and upper-cased; a leading "0X", then a leading "#", is dropped. Exactly six characters
// must remain, else the clear colour. Each pair counts as far as its hexadecimal digits go.
ui::Color colorWithHexString(const std::string& text, double alpha);
ui::Color colorWithHexString(const std::string& text);
