#pragma once
// An amount in Chinese capital numerals, as written on receipts and cheques:
// 12.34 -> "壹拾贰圆叁角肆分", 100005 -> "壹拾万零伍圆整".
#include "Currency.h"

#include <QString>

// Rounds to whole fen (two decimals, half away from zero) first. A negative
// amount gets the prefix "负". Zero gives "圆整".
QString MoneyToCase(Currency amount);
