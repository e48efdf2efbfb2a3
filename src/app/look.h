#pragma once
class QApplication;
namespace sonoquill {
// Fusion with a dark palette that suits the navy circuit-board window.
void applyLook(QApplication& app);
} // namespace sonoquill
