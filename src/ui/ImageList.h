// Square images of one size with alpha, loaded from resources at the size the DPI asks for.
#pragma once

#include "Handles.h"

#include <span>

namespace ui {

struct SizedResource {
    int size; // pixels per side
    int id;   // resource identifier
};

// The resource to use for images of `wanted` pixels: the largest that is not bigger, or the
// smallest when all are bigger. The table is ordered by size.
[[nodiscard]] const SizedResource& PickResource(std::span<const SizedResource> resources,
                                                int wanted) noexcept;

class ImageList {
public:
    // A bitmap strip of 32-bit images side by side (straight alpha).
    void LoadStrip(std::span<const SizedResource> strips, int wanted);

    [[nodiscard]] int ImageSize() const noexcept { return size_; }
    [[nodiscard]] int Count() const noexcept {
        return list_ ? ImageList_GetImageCount(list_.get()) : 0;
    }
    void Draw(int index, HDC dc, int x, int y, bool disabled = false) const noexcept;

private:
    OwnedImageList list_;
    int size_ = 0;
};

} // namespace ui
