#pragma once

#include "platform/view/View.h"

#include <string>

namespace plat {

class ImageView;
class TextField;

/// A row's view in a table, made from the identifier it is registered under.
/// Its outlets are held weakly: the cell's subviews own them.
class TableCellView : public View {
public:
    using View::View;

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    std::shared_ptr<TextField> textField() const { return textField_.lock(); }
    void setTextField(const std::shared_ptr<TextField>& field) { textField_ = field; }
    std::shared_ptr<ImageView> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<ImageView>& view) { imageView_ = view; }

    std::string className() const override { return "TableCellView"; }

private:
    std::string identifier_;
    std::weak_ptr<TextField> textField_;
    std::weak_ptr<ImageView> imageView_;
};

}  // namespace plat
