#pragma once
// The consumption windows: the front desk (module 3002) and its bill editor.
class TFrmBaseSaleEdit;
namespace DeskSales {
void install();
// The bill editor's OK: the checkout with the desk's prompts, windows and devices.
void Checkout(TFrmBaseSaleEdit& editor);
}
