#pragma once
// The windows of the in-board loopback tests: the two parameter dialogs and the loop
// image window. All their handlers run on the window thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/buffer.h"
#include "ui/dialog.h"

struct LoopCompareParams;
class LoopbackArea;

inline constexpr uint32_t kLoopImageSide = 200;
inline constexpr uint32_t kLoopImageBytes = 40000;  // 200 x 200, one byte per pixel

// IDD 146: edits LoopCompareParams in place.
class LoopCompareParamDialog : public ui::Dialog {
  public:
    explicit LoopCompareParamDialog(LoopCompareParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    LoopCompareParams& params_;
};

// IDD 150: edits LoopStreamParams and the area's three other streaming values.
class LoopStreamParamDialog : public ui::Dialog {
  public:
    explicit LoopStreamParamDialog(LoopbackArea& area);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    LoopbackArea& area_;
};

// IDD 143: the pictures and counts of the loopback image display test.
class LoopImageDialog : public ui::Dialog {
  public:
    explicit LoopImageDialog(LoopbackArea& area);
    ~LoopImageDialog() override;

    static constexpr std::array<int, 7> kPictureIds = {1023, 1083, 1084, 1085, 1086, 1087, 1088};
    static constexpr std::array<int, 7> kCountIds = {1007, 1050, 1052, 1053, 1013, 1009, 1010};
    static constexpr std::array<int, 7> kFreeCountIds = {1126, 1120, 1121, 1122, 1123, 1124, 1125};
    static constexpr int kTotalId = 1089;

    // Written by the image handler with loopImageMutex held, reset by the test at its start.
    uint8_t displayRepeat = 1;
    uint8_t displayBank = 0;
    uint32_t displayTotal = 0;
    // Per bank the last picture shown, bottom row first; absent while the window is closed.
    std::array<platform::ZeroBuffer, 7> bankImages;

    // Any thread: whether the window exists (the hook dispatch reads it).
    bool windowOpen() const { return windowOpen_.load(); }

    // Any thread. The handlers of the board threads never wait for the window thread: their
    // window updates are queued to it and dropped there if the window they were made for
    // has closed meanwhile.
    void postImage(uint8_t bank, ui::Surface picture, std::optional<uint32_t> count,
                   uint32_t total);
    void postFreeCount(uint32_t bank, uint32_t count);

    // Redraws every picture from bankImages with the repaint colour table (the window was
    // shown or uncovered; the handler's own drawing does not come here).
    void onPaint() override;

  protected:
    void onInitDialog() override;
    void onOk() override;
    void onClose() override;
    void onDestroy() override;

  private:
    void closeWindow();
    void drawPicture(int bank, const ui::Surface& picture);
    LoopbackArea& area_;
    std::atomic<bool> windowOpen_{false};
    std::atomic<uint64_t> generation_{0};
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The 200 x 200 picture of 40000 bytes (bottom row first) through a colour table of 256
// entries of blue, green, red, reserved.
ui::Surface loopPicture(const uint8_t* pixels, const uint8_t* colourTable);
