// velvane: a command-line host for the Velvane filter modules.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/workers.h"
#include "host/commands.h"
#include "host/dialog_command.h"
#include "host/ffmpeg_io.h"

namespace {

using host::UsageError;

const char* usage_text =
    "usage:\n"
    "  velvane run --module PATH -i IN -o OUT [--config 'Config(...)'] [--view VIEW]\n"
    "              [--frames N] [--per-call] [--pitch BYTES] [--cpu scalar|sse2|avx2|auto]\n"
    "              [--size WxH] [--crf N] [--snapshot N --snapshot-out FILE.png]\n"
    "              [--strict] [--quiet] [--timing] [--threads N]\n"
    "  velvane info MODULE\n"
    "  velvane dialog --module PATH [--config 'Config(...)'] [--steps] --actions SCRIPT\n"
    "  velvane compare A B [--size WxH] [--json]\n"
    "  velvane vectors --mvd FILE --size WxH --frame N [-i VIDEO] [--field prev|next]\n"
    "                  [--scale K] -o PICTURE.png\n"
    "  velvane noise -i IN -o OUT [--sigma S] [--seed N] [--frames N] [--size WxH]\n"
    "  velvane demo --clip CLIP --out DIR --denoising MODULE --tessfold MODULE\n"
    "               [--sigma S] [--seed N] [--frames N] [--sweep] [--quiet]\n"
    "VIEW is source, compensated, compensated-next or denoised (as in the settings dialog);\n"
    "without it the settings decide. --threads sets VELVANE_THREADS, the filter's thread\n"
    "count (default: the machine's hardware threads, up to a cap). Inputs: .rgb (needs\n"
    "--size), .y4m, or anything FFmpeg reads. Outputs: .mkv (FFV1, lossless RGB), .mp4 (H.264), .y4m, .rgb, or frame%04d.png.\n";

class Args {
public:
    Args(int argc, char** argv, int first) : args_(argv + first, argv + argc) {}
    bool done() const { return i_ >= args_.size(); }
    const std::string& next() { return args_[i_++]; }
    std::string value(const std::string& option) {
        if (done()) throw UsageError(option + " needs a value");
        return next();
    }
    long long integer(const std::string& option, long long low, long long high) {
        const std::string text = value(option);
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno || v < low || v > high)
            throw UsageError(option + " takes a whole number from " + std::to_string(low) +
                             " to " + std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    double real(const std::string& option, double low, double high) {
        const std::string text = value(option);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !(v >= low && v <= high))
            throw UsageError(option + " takes a number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    void size(const std::string& option, int& width, int& height) {
        const std::string text = value(option);
        int w = -1, h = -1;
        char tail = 0;
        if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 0 || h < 0)
            throw UsageError(option + " takes WIDTHxHEIGHT, not '" + text + "'");
        if (w == 0 || h == 0) throw host::HostError("frame size " + text + " is empty");
        width = w;
        height = h;
    }

private:
    std::vector<std::string> args_;
    std::size_t i_ = 0;
};

[[noreturn]] void unknown(const std::string& command, const std::string& option) {
    throw UsageError("velvane " + command + ": unknown option " + option);
}

void require(const std::string& value, const char* what) {
    if (value.empty()) throw UsageError(std::string("missing ") + what);
}

int parse_run(Args& a) {
    host::RunCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--module") c.module = a.value(o);
        else if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--config") c.config_lines.push_back(a.value(o));
        else if (o == "--frames") c.pass.max_frames = a.integer(o, 0, 1LL << 40);
        else if (o == "--per-call") c.pass.per_call = true;
        else if (o == "--pitch") c.pass.pitch = a.integer(o, 0, 1 << 30);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--crf") c.crf = int(a.integer(o, 0, 51));
        else if (o == "--quiet") c.quiet = true;
        else if (o == "--timing") c.timing = true;
        else if (o == "--threads") c.threads = int(a.integer(o, 1, max_threads));
        else if (o == "--strict") c.strict = true;
        else if (o == "--snapshot") c.snapshot = a.integer(o, 0, 1LL << 40);
        else if (o == "--snapshot-out") c.snapshot_out = a.value(o);
        else if (o == "--cpu") {
            c.cpu = a.value(o);
            if (c.cpu != "auto" && c.cpu != "scalar" && c.cpu != "sse2" && c.cpu != "avx2")
                throw UsageError("--cpu takes scalar, sse2, avx2 or auto, not '" + c.cpu + "'");
        } else if (o == "--view") {
            const std::string v = a.value(o);
            if (v == "source") c.view = host::View::source;
            else if (v == "compensated") c.view = host::View::compensated;
            else if (v == "compensated-next") c.view = host::View::compensated_next;
            else if (v == "denoised") c.view = host::View::denoised;
            else throw UsageError("--view takes source, compensated, compensated-next or denoised");
        } else unknown("run", o);
    }
    require(c.module, "--module");
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    return host::run_command(c);
}

int parse_compare(Args& a) {
    host::CompareCommand c;
    std::vector<std::string> files;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--json") c.json = true;
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (!o.empty() && o[0] == '-') unknown("compare", o);
        else files.push_back(o);
    }
    if (files.size() != 2) throw UsageError("velvane compare takes two videos");
    c.a = files[0];
    c.b = files[1];
    return host::compare_command(c);
}

int parse_vectors(Args& a) {
    host::VectorsCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--mvd") c.mvd = a.value(o);
        else if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--frame") c.frame = a.integer(o, 0, 1LL << 40);
        else if (o == "--scale") c.scale = int(a.integer(o, 1, 8));
        else if (o == "--field") {
            const std::string v = a.value(o);
            if (v == "prev") c.next_field = false;
            else if (v == "next") c.next_field = true;
            else throw UsageError("--field takes prev or next");
        } else unknown("vectors", o);
    }
    require(c.mvd, "--mvd FILE");
    require(c.output, "-o PICTURE.png");
    if (c.width == 0) throw UsageError("missing --size WxH");
    return host::vectors_command(c);
}

int parse_noise(Args& a) {
    host::NoiseCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--sigma") c.sigma = a.real(o, 0, 255);
        else if (o == "--seed") c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
        else if (o == "--frames") c.max_frames = a.integer(o, 0, 1LL << 40);
        else unknown("noise", o);
    }
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    return host::noise_command(c);
}

int parse_demo(Args& a) {
    host::DemoCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--clip") c.clip = a.value(o);
        else if (o == "--out") c.out_dir = a.value(o);
        else if (o == "--denoising") c.denoising = a.value(o);
        else if (o == "--tessfold") c.tessfold = a.value(o);
        else if (o == "--sigma") c.sigma = a.real(o, 0, 255);
        else if (o == "--seed") c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
        else if (o == "--frames") c.max_frames = a.integer(o, 1, 1LL << 40);
        else if (o == "--sweep") c.sweep = true;
        else if (o == "--quiet") c.quiet = true;
        else unknown("demo", o);
    }
    require(c.clip, "--clip CLIP");
    require(c.out_dir, "--out DIR");
    require(c.denoising, "--denoising MODULE");
    require(c.tessfold, "--tessfold MODULE");
    return host::demo_command(c);
}

}  // namespace

int main(int argc, char** argv) {
    host::capture_ffmpeg_log();
    if (argc < 2) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const std::string command = argv[1];
    try {
        Args a(argc, argv, 2);
        if (command == "run") return parse_run(a);
        if (command == "info") {
            if (argc != 3) throw UsageError("velvane info takes one module path");
            return host::info_command(argv[2]);
        }
        if (command == "compare") return parse_compare(a);
        if (command == "dialog") return host::dialog_command(argc - 1, argv + 1);
        if (command == "vectors") return parse_vectors(a);
        if (command == "noise") return parse_noise(a);
        if (command == "demo") return parse_demo(a);
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velvane: %s\n%s", e.what(), usage_text);
        return 2;
    } catch (const host::ScriptEscapeError& e) {
        std::fprintf(stderr, "velvane: --config: %s\n", e.what());
        return 2;
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "velvane: %s\n", e.what());
        const std::string log = host::ffmpeg_log_summary();
        if (!log.empty()) std::fprintf(stderr, "velvane: %s\n", log.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velvane: out of memory\n");
        return 1;
    }
}
