#pragma once
// The browse buttons keep the process's current directory across the file dialog: it is
// remembered before the dialog and put back once the operator has confirmed a file.
#include <filesystem>
#include <system_error>

class BrowseDirectory {
  public:
    BrowseDirectory() {
        std::error_code ec;
        saved_ = std::filesystem::current_path(ec);
        if (ec) saved_.clear();
    }
    void restore() const {
        if (saved_.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }

  private:
    std::filesystem::path saved_;
};
