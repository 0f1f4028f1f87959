// SPDX-License-Identifier: Apache-2.0
// A fresh folder under the platform's temporary folder (TMPDIR, else /tmp, or /data/local/tmp on
// a device), removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace testkit {

class TempFolder {
  public:
    // The folder's name starts with prefix.
    explicit TempFolder(const std::string& prefix = "testkit");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::string path_;
};

}  // namespace testkit
