#pragma once

#include "common/standard_error.h"

#include <cstddef>
#include <string>

// How the provider's tool writes: messages to standard error whole (SayOnStandardError), and
// text from copies and records so that a terminal shows it harmlessly.

// The tool's usage, on standard error; returns the exit code 2.
int Usage();

// Pads UTF-8 text to a width in characters.
std::string Padded(const std::string& text, std::size_t width);

// The label of a line of a copy's description, padded so that the values line up.
std::string Label(const std::string& label);

// Text from a copy's name or record as a terminal shows it harmlessly: hidden characters
// (common/hidden_characters.h: control and format characters, line and paragraph separators) and
// bytes that are no UTF-8 are shown as escapes, so that a CR or ESC cannot rewrite what is already
// on the screen, nor a right-to-left override make a line read otherwise.
std::string Printable(const std::string& text);
