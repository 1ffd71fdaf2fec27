#pragma once
// The cash drawer and the customer pole display. Every call opens its
// device, writes its bytes and closes it, as the devices expect; the writes
// run in order on one worker thread, so a missing, unplugged or stuck device
// never holds up the window: its failure comes back as a line in the main
// window's status bar.
//   drawer (LPT1/LPT2 = device files of the options): 1B 70 00 3C F0
//   drawer kind 3: the configured program, started without a shell
//   display (通用LED8, COM1-COM4 at 2400 8N1): reset 1B 40; value
//   1B 40, 0C, 1B 51 41 <text> 0D; lamp 1B 73 '1'..'4' by caption
#include "Currency.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace PosDevices {

// The byte sequences.
QByteArray DrawerPulse();
QByteArray DisplayReset();
QByteArray DisplayValue(const QString& value);
// The lamp of a caption ("单价:" 1, "合计:" 2, "实收:" 3, "找赎:" 4); empty for others.
QByteArray DisplayLamp(const QString& caption);

// "#.00": two decimals, no digit before the point below one (0.5 -> ".50").
QString FormatAmount(const Currency& amount);

// The drawer as the options set it (golPub: CashBoxType, CashBoxProgram).
void OpenCashBox();
// The display's port name ("Com1".."Com4") for the options' port.
QString DisplayPortName();
// Sets up and resets the display (only when a display is set).
void ResetCustomerDisplay(const QString& portName);
// Shows a value and lights the caption's lamp (only for the 8-digit display).
void ShowOnCustomerDisplay(const QString& caption, const QString& value);

// Where device failures are reported (default: the main window's status bar).
using StatusSink = std::function<void(const QString& text)>;
void setStatusSink(StatusSink sink);
// Waits until every queued device write has run (tests, program end).
void flush();

} // namespace PosDevices
