#pragma once

#include "motor/OdometryRecord.h"

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace boardsim {

// The odometry a console publishes (kelmaris --odometry-log), followed as
// it grows: the console's own belief, row for row, its Reset included,
// instead of a reckoning of it on the board's clock. A file that is not
// there yet is waited for; one made anew under the same name (a console
// started again) is read from its start; a row cut short is read once it is
// whole. Reads without waiting: a console that has gone leaves its last
// pose.
class PublishedOdometry {
public:
    explicit PublishedOdometry(std::string path);
    ~PublishedOdometry();
    PublishedOdometry(const PublishedOdometry&) = delete;
    PublishedOdometry& operator=(const PublishedOdometry&) = delete;

    // Reads what has been written since; true when the belief changed.
    bool Poll();

    // The last row read; nothing before the first (or since a new file began).
    const std::optional<motor::OdometryRecord>& Last() const { return last_; }
    // How far the belief has turned since the log began, rad, each step's
    // turn added up (a square driven one way round is a whole turn, where
    // the heading has come back); a Reset's jump to 0 is no turn.
    double Turned() const { return turned_; }
    const std::string& Path() const { return path_; }

private:
    void Restart();
    void Take(const motor::OdometryRecord& record);

    const std::string path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t offset_ = 0;
    std::string partial_;
    std::optional<motor::OdometryRecord> last_;
    double turned_ = 0.0;
};

} // namespace boardsim
