#pragma once
// SelectGoods / SelectEmployee: the item or employee picker, modally
// (DeskModal::run), freed afterwards. The chosen row's key and code, or
// nothing when the picker was closed without a choice.
#include <QString>
#include <cstdint>
#include <optional>

class QWidget;

struct PickedRow {
    std::int64_t key = -1;   // B_Goods.AG_ID / B_Emp.Aut_ID
    QString code;            // G_ID / EID
};

namespace Pickers {
std::optional<PickedRow> SelectGoods(QWidget* owner = nullptr);
std::optional<PickedRow> SelectEmployee(QWidget* owner = nullptr);
}
