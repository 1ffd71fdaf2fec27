/*
 * Keeps one replaceable checkout function in a function-local static and shows a notice instead
 * while none has been set.
 */
#include "SaleHooks.h"

#include "QuoletPublic.h"

namespace {

SaleHooks::Checkout& checkout()
{
    static SaleHooks::Checkout c;
    return c;
}

} // namespace

namespace SaleHooks {

void setCheckout(Checkout c)
{
    checkout() = std::move(c);
}

void RunCheckout(TFrmBaseSaleEdit& editor)
{
    if (!checkout()) {
        golPub().ShowText(QStringLiteral("该功能尚未提供"));
        return;
    }
    checkout()(editor);
}

} // namespace SaleHooks
