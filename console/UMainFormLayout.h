#pragma once

#include <QString>

#include <string>

namespace console {

class TMainForm;

// A caption or message of the main window as designed, through the
// console's catalogue: the source text itself unless another language is
// loaded.
QString MainFormText(const char* Utf8);
std::string MainFormSaid(const char* Utf8);

// Builds the main window's controls at their designed places with their
// designed captions and initial state, none of them bound to a handler yet,
// and narrows the font until every caption fits.
void LayOutMainForm(TMainForm& Form);

} // namespace console
