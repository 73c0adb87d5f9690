/*
 * Binds the bar's outlets to the playing state through a handler that the view owns.
 */
#include "views/full/FullView.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "player/controls/PlayViewHandler.h"

FullView::FullView(const plat::Rect& frame) : DragView(frame) {}

FullView::~FullView() = default;

// The outlets are copied as they stand, so they must be set before this call; empty entries are
// controls this bar lacks.
void FullView::awakeFromNib() {
    viewHandler_ = std::make_unique<PlayViewHandler>(PlayViewHandler::Controls{
        .playButton = PlayPauseButton,
        .preButton = preButton,
        .lyricButton = {},
        .progress = {},
        .likeButton = likeButton,
        .downloadButton = {},
        .songNameLabel = {},
        .singerLabel = {},
        .imageView = {},
        .modeButton = modeButton,
        .deleteButton = deleteButton,
    });
}
