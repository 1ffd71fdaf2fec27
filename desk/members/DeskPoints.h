#pragma once
// The points and package windows of one card: modules 3004 and 3003 after
// the member lookup, and the card editor's buttons (points, exchange,
// packages, consumption history).
namespace DeskPoints {
void install();
}
