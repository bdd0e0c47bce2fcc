#pragma once

namespace framework
{

// Reading a desktop's scale from what the system offers, kept apart from the
// windowing calls so that the rules can be tested without a display.

// The scale an X resource database string gives: the value of its Xft.dpi
// resource divided by 96. 0 when the string is null, holds no Xft.dpi, or
// its value is no number from 1 to 9600. The number is read with a decimal
// point whatever the process's locale.
double ScaleFromXResources(const char* resources);

// The scale the GDK_SCALE variable's value gives: a whole number from 1 to
// 16; 0 for null, empty or anything else.
double ScaleFromGdkScale(const char* value);

} // namespace framework
