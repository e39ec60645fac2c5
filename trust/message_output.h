#pragma once

#include <string>

// Shows the program's message where the person who started it looks: in the console it was
// started from (as UTF-16, so it reads right whatever the console's code page), in the file or
// pipe its output goes to (as UTF-8, without a byte-order mark), or, when it was started from
// Explorer and has neither, in a message box. PROBLEM picks the box's icon.
void ShowMessage(const std::wstring& text, bool problem);
