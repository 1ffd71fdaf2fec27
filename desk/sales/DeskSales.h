#pragma once
// The consumption windows: the front desk (module 3002) and its bill editor.
namespace DeskSales {
void install();
}
