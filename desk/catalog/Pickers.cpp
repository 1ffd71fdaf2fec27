/*
 * Runs a picker window modally and returns the chosen row, or nothing when it was closed without a
 * choice.
 */
#include "Pickers.h"

#include "FrmFindPicker.h"
#include "kit/DeskModal.h"

namespace Pickers {

namespace {
std::optional<PickedRow> pick(TFrmFindPicker& picker)
{
    DeskModal::run(picker);
    if (!picker.Accepted)
        return std::nullopt;
    // Copied out here, as the picker is a local of the caller and is gone once that returns.
    return PickedRow{picker.ChosenKey, picker.ChosenCode};
}
} // namespace

std::optional<PickedRow> SelectGoods(QWidget* owner)
{
    TFrmFindGoods picker(owner);
    return pick(picker);
}

std::optional<PickedRow> SelectEmployee(QWidget* owner)
{
    TFrmFindEmp picker(owner);
    return pick(picker);
}

} // namespace Pickers
