#pragma once
// Registers module 3008 "当班/交班" (TFrmBasePosBC) and module 1003
// "系统参数..." (TFrmSysOption) with the module dispatch. The program start
// calls install() once, after DeskRights::install().
namespace DeskShift {
void install();
} // namespace DeskShift
