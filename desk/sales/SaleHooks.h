#pragma once
// The checkout of a new bill (the bill editor's OK). The checkout area sets
// it when it is installed (tests set their own); until then OK says
// "该功能尚未提供".
#include <functional>

class TFrmBaseSaleEdit;

namespace SaleHooks {

using Checkout = std::function<void(TFrmBaseSaleEdit& editor)>;
void setCheckout(Checkout c);
void RunCheckout(TFrmBaseSaleEdit& editor);

} // namespace SaleHooks
