#pragma once
// What a download row asks of the screen that shows it.

#include <string>

class LocalCellDelegate {
public:
    virtual ~LocalCellDelegate() = default;
    // The row's info button: open the video's detail.
    virtual void didInfoButtonClick(const std::string& videoid) {}
};
