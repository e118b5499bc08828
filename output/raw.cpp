// Raw output: the rows' palette indices, one byte a pixel, nothing else.
#include <cstdio>
#include <memory>
#include <string>

#include "output/naming.h"
#include "output/sinks.h"
#include "reproject/context.h"

namespace {

// Calls must come in order: open fills in the row width, the size and the context, which write_row
// and finish then rely on.
class RawSink final : public RasterSink {
public:
    SinkOpen open(const SinkRequest& request) override {
        file_.name = request.name;
        file_.naming = request.derived_name ? OutputNaming::derived : OutputNaming::given;
        ncols_ = request.grid->ncols;
        nrows_ = request.grid->nrows;
        context_ = request.context;
        // A refusal of the name is the one failure open can report; any nonzero status becomes
        // name_refused.
        return open_BSB_outfile(&file_, request.input, *context_) == 0 ? SinkOpen::opened
                                                                       : SinkOpen::name_refused;
    }
    int write_row(int, const unsigned char* pixels) override {
        const size_t n = static_cast<size_t>(ncols_);
        // With an item size of 1, fwrite returns bytes written, so a row cut short gives a count
        // below n and -1.
        return std::fwrite(pixels, 1, n, file_.stream) == n ? 0 : -1;
    }
    // The size is all a reader has to go by.
    int finish() override {
        context_->note("\noutput image size is %d columns by %d rows", ncols_, nrows_);
        return BSB_finish_outfile(&file_);
    }
    void abandon() override { BSB_abandon_outfile(&file_); }
    const std::string& name() const override { return file_.name; }

private:
    OutputFile file_;
    int ncols_ = 0, nrows_ = 0;
    // Borrowed from the request, so the context must outlive this sink up to finish, which
    // dereferences it.
    const Context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<RasterSink> make_raw_sink() { return std::make_unique<RawSink>(); }
