#pragma once
// Connects the windows that print to the print window: the shift window's
// hand-over receipt (883008) with its data set CDBC and the variable POSBC.
// The program start calls install() once, after DeskShift::install().
namespace DeskPrint {
void install();
} // namespace DeskPrint
