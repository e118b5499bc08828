// The answer reader and the whole console dialogue on arbitrary bytes given
// as an answer file, then the output-name questions and the output chart
// that the chosen projection describes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bsb/kap_source.h"
#include "console/answer_reader.h"
#include "console/console.h"
#include "driver/output_names.h"
#include "fuzz/fuzz.h"
#include "output/sample_chart.h"
#include "reproject/context.h"
#include "reproject/conversion.h"

namespace {

// The chart the answers' systems are tried on: the sample chart, opened once.
RasterSource* sample_chart() {
    static std::unique_ptr<RasterSource> chart = [] {
        std::unique_ptr<RasterSource> opened;
        char path[] = "/tmp/vorenza-fuzz-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return opened;
        close(fd);
        if (write_sample_chart(path, SampleChartSpec()) == 0) opened = KapSource::open(path, Context{});
        unlink(path);  // the open chart keeps its bytes
        return opened;
    }();
    return chart.get();
}

void read_everything(FILE* in) {
    using console::ReadStatus;
    for (int step = 0; step < 4096; ++step) {
        long l = 0;
        double d = 0.0;
        std::string text;
        ReadStatus st = ReadStatus::ok;
        switch (step % 6) {
            case 0: st = console::read_long(in, &l); break;
            case 1: st = console::read_double(in, &d); break;
            case 2:
                st = console::read_word(in, &text);
                console::leading_number(text);
                console::parse_double(text, &d);
                break;
            case 3:
                st = console::read_line(in, &text);
                console::parse_double(text, &d);
                break;
            case 4: console::discard_line(in); break;
            case 5:
                st = BSB_read_word(in, 199, &text) ? ReadStatus::ok : ReadStatus::end;
                break;
        }
        // a bad answer leaves its character in the stream: step over it
        if (st == ReadStatus::bad) std::fgetc(in);
        if (std::feof(in)) break;
    }
}

}  // namespace

int fuzz_answers_input(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data, data + size);

    if (FILE* in = fmemopen(bytes.data(), bytes.size(), "r")) {
        read_everything(in);
        std::fclose(in);
    }

    RasterSource* chart = sample_chart();
    JobOptions opts;
    opts.angle_mode = static_cast<int>(size % 3);
    opts.in = fmemopen(bytes.data(), bytes.size(), "r");
    if (!opts.in) return 0;
    if (auto proj = get_output_proj_parm(&opts)) {
        std::string suffix;
        get_output_suffix(&suffix, 100, opts.in);
        std::string named;
        get_tiff_outname(&named, opts.in);
        if (chart) {
            OutputPlan plan;
            plan_output(*chart, *proj, Context{}, &plan);
        }
    }
    console_set_answer_stream(stdin);
    std::fclose(opts.in);
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_answers_input(data, size);
}
#endif
