#pragma once
// The top-up windows' entries: module 3005 (after the lookup prompt), module
// 3007 (batch top-up) and the card editor's top-up button.
namespace DeskTopUp {
void install();
}
