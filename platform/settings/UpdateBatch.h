#pragma once

namespace platform {

// The BeginUpdate/EndUpdate pairs of a settings file's accessor: the writes
// made inside wait for the outermost EndUpdate, so that pairs may nest.
class UpdateBatch {
public:
    void Begin();
    // True when this ends the outermost pair; an end without a beginning
    // ends nothing.
    bool End();
    bool Open() const { return depth_ > 0; }
    // The batch is over, however deep it was.
    void Reset() { depth_ = 0; }

private:
    int depth_ = 0;
};

} // namespace platform
