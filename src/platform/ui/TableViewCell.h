#pragma once
// One row of a table: a content view with the standard labels and image, an accessory on the
// right, selection and highlight, and the edit-mode and swipe-to-delete controls.
//
// Styles: Default (image, one label), Subtitle (title over detail), Value1 (detail right-aligned),
// Value2 (blue label on the left). Custom cells add their views to contentView().

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    static constexpr double kAccessoryWidth = 33;
    static constexpr double kEditingIndent = 38;
    static constexpr double kDeleteButtonWidth = 82;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const;
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // None for the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    // Animated deselection fades the highlight out over 0.3 s.
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    bool showingDeleteConfirmation() const { return confirming_; }
    // The red button that commits a delete, present while confirming.
    std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }
    // The round minus control at the left edge in edit mode.
    std::shared_ptr<Button> editingControl() const { return editControl_; }

    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    void didMoveToSuperview() override { attachParts(); }

private:
    // A view cannot take subviews while it is being made (it is not yet shared); the parts
    // join the cell as soon as it is.
    void attachParts() const;
    friend class TableView;
    void showDeleteConfirmation(const std::string& title, std::function<void()> commit);
    void hideDeleteConfirmation();
    void setSeparator(bool shown, const Color& color);
    void setEditingControlAction(std::function<void()> action);

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> selectedBackground_;
    TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<Button> detailButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool confirming_ = false;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Button> editControl_;
    std::function<void()> editAction_;
    bool separator_ = false;
    Color separatorColor_ = Color::rgb(200, 199, 204);
    std::function<void()> accessoryTapped_;
};

}  // namespace ui
