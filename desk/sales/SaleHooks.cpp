#include "SaleHooks.h"

#include "QuoletPublic.h"

namespace {

struct Store {
    SaleHooks::Picker goods, employee, swipe;
    SaleHooks::CardEditor cardEditor;
    SaleHooks::Checkout checkout;
    SaleHooks::Action cashBox;
};

Store& store()
{
    static Store s;
    return s;
}

void notYet()
{
    golPub().ShowText(QStringLiteral("该功能尚未提供"));
}

std::optional<QString> pick(const SaleHooks::Picker& p, QWidget* owner)
{
    if (!p) {
        notYet();
        return std::nullopt;
    }
    return p(owner);
}

} // namespace

namespace SaleHooks {

void setSelectGoods(Picker p) { store().goods = std::move(p); }
std::optional<QString> SelectGoods(QWidget* owner) { return pick(store().goods, owner); }
void setSelectEmployee(Picker p) { store().employee = std::move(p); }
std::optional<QString> SelectEmployee(QWidget* owner) { return pick(store().employee, owner); }
void setSwipePrompt(Picker p) { store().swipe = std::move(p); }
std::optional<QString> SwipePrompt(QWidget* owner) { return pick(store().swipe, owner); }

void setCardEditor(CardEditor e) { store().cardEditor = std::move(e); }
void ShowCardEditor(QWidget* owner, std::int64_t autId, bool readOnly)
{
    if (!store().cardEditor)
        return notYet();
    store().cardEditor(owner, autId, readOnly);
}

void setCheckout(Checkout c) { store().checkout = std::move(c); }
void RunCheckout(TFrmBaseSaleEdit& editor)
{
    if (!store().checkout)
        return notYet();
    store().checkout(editor);
}

void setOpenCashBox(Action a) { store().cashBox = std::move(a); }
void OpenCashBox()
{
    if (!store().cashBox)
        return notYet();
    store().cashBox();
}

} // namespace SaleHooks
