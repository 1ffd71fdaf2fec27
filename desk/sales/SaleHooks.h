#pragma once
// What the consumption windows call in other areas: the item and employee
// pickers, the swipe prompt, the member card editor, the checkout and the
// cash drawer. Each area sets its entry when it is installed (tests set
// their own); an entry not set says "该功能尚未提供".
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;
class TFrmBaseSaleEdit;

namespace SaleHooks {

// The item picker: the chosen item's G_ID, or nothing.
using Picker = std::function<std::optional<QString>(QWidget* owner)>;
void setSelectGoods(Picker p);
std::optional<QString> SelectGoods(QWidget* owner);
// The employee picker: the chosen employee's EID, or nothing.
void setSelectEmployee(Picker p);
std::optional<QString> SelectEmployee(QWidget* owner);
// The swipe prompt: the code read, or nothing.
void setSwipePrompt(Picker p);
std::optional<QString> SwipePrompt(QWidget* owner);

// The member card editor, modal: a new card (autId -1) or one card read-only.
using CardEditor = std::function<void(QWidget* owner, std::int64_t autId, bool readOnly)>;
void setCardEditor(CardEditor e);
void ShowCardEditor(QWidget* owner, std::int64_t autId, bool readOnly);

// The checkout of a new bill (the bill editor's OK).
using Checkout = std::function<void(TFrmBaseSaleEdit& editor)>;
void setCheckout(Checkout c);
void RunCheckout(TFrmBaseSaleEdit& editor);

// Opens the cash drawer.
using Action = std::function<void()>;
void setOpenCashBox(Action a);
void OpenCashBox();

} // namespace SaleHooks
