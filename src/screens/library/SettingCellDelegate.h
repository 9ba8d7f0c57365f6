#pragma once
// What a switch row tells its screen: the switch's new state and the row it stands for.

#include "platform/ui/IndexPath.h"

class SettingCellDelegate {
public:
    virtual ~SettingCellDelegate() = default;
    virtual void didSwitchChanged(bool isOn, const ui::IndexPath& cellIndexPath) {}
};
