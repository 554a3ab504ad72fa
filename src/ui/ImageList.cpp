/*
 * Picks the bitmap strip that suits a wanted image size, turns it into an image list and draws
 * single images from it, greyed and faded for disabled commands. LoadStrip must run before Draw:
 * until then, or if the list cannot be made, Draw draws nothing.
 */
#include "ImageList.h"

namespace ui {

// The loop keeps the last entry that fits, which is the largest only because the table is ordered
// by size. With sizes 16, 20, 24 and 32, wanting 22 gives 20, and wanting 12 gives the front
// entry, 16.
const SizedResource& PickResource(std::span<const SizedResource> resources, int wanted) noexcept {
    const SizedResource* best = &resources.front();
    for (const SizedResource& resource : resources)
        if (resource.size <= wanted)
            best = &resource;
    return *best;
}

void ImageList::LoadStrip(std::span<const SizedResource> strips, int wanted) {
    const SizedResource& strip = PickResource(strips, wanted);
    const OwnedBitmap bitmap(
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(strip.id),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    // The size is kept even when the bitmap fails to load, so layout still reserves the wanted
    // space.
    size_ = strip.size;
    list_.reset(ImageList_Create(size_, size_, ILC_COLOR32, 8, 0));
    // ImageList_Add cuts the strip into squares of size_ pixels and copies them, so the bitmap can
    // be deleted when it goes out of scope.
    if (list_ && bitmap)
        ImageList_Add(list_.get(), bitmap.get(), nullptr);
}

void ImageList::Draw(int index, HDC dc, int x, int y, bool disabled) const noexcept {
    if (!list_ || index < 0 || index >= Count())
        return;
    IMAGELISTDRAWPARAMS params{};
    params.cbSize = sizeof params;
    params.himl = list_.get();
    params.i = index;
    params.hdcDst = dc;
    params.x = x;
    params.y = y;
    params.rgbBk = CLR_NONE;
    params.rgbFg = CLR_NONE;
    params.fStyle = ILD_TRANSPARENT;
    if (disabled) {
        // Greyed and faded, as Windows draws the images of disabled commands.
        params.fState = ILS_SATURATE | ILS_ALPHA;
        // With ILS_ALPHA, Frame is the alpha value: 128 of 255 is about half opacity.
        params.Frame = 128;
    }
    ImageList_DrawIndirect(&params);
}

} // namespace ui
