// Raw output: the rows' palette indices, one byte a pixel, nothing else.
#include <cstdio>
#include <memory>
#include <string>

#include "bsb/bsb.h"
#include "gctp/text.h"
#include "output/naming.h"
#include "output/writer.h"

namespace {

class RawWriter final : public OutputWriter {
public:
    // Named like a single chart's output even among several: the name is
    // given or asked for.
    int open(const OutputRequest& request) override {
        file_.name = request.name;
        file_.naming = request.derived_name ? OutputNaming::derived : OutputNaming::given;
        ncols_ = request.out->ncols;
        nrows_ = request.out->nrows;
        return get_BSB_outfile(&file_) == 0 ? 0 : -1;
    }
    int write_row(int, const unsigned char* pixels) override {
        const size_t n = static_cast<size_t>(ncols_);
        return std::fwrite(pixels, 1, n, file_.stream) == n ? 0 : -1;
    }
    // The size is all a reader has to go by.
    int finish() override {
        note_printf("\noutput image size is %d columns by %d rows\n", ncols_, nrows_);
        return BSB_finish_outfile(&file_);
    }
    void abandon() override { BSB_abandon_outfile(&file_); }
    const std::string& name() const override { return file_.name; }

private:
    OutputFile file_;
    int ncols_ = 0, nrows_ = 0;
};

}  // namespace

std::unique_ptr<OutputWriter> make_raw_writer() { return std::make_unique<RawWriter>(); }
