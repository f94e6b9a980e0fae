// Many files at once: the inputs, the output names, the worker pool and the report.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <thread>

#include "audio_output.h"

namespace fs = std::filesystem;

namespace {

// What one job printed and returned.
struct Report {
  // Holds the job's exit code; exceptions and failed captures set kExitFailed.
  int code = kExitOk;
  std::string out;
  std::string err;
};

// Runs the job with this thread's Out() and Err() going into the report.
Report RunCaptured(const std::function<int(std::size_t)>& job, std::size_t index,
                   const BatchInput& input) {
  Report report;
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  // open_memstream grows its buffer as the job prints; out_text and out_size become final only
  // once the stream is closed.
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  // If either stream cannot be made, the job does not run and the input is reported as failed.
  if (out == nullptr || err == nullptr) {
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    std::free(out_text);
    std::free(err_text);
    report.code = kExitFailed;
    report.err = "tessaly-xm: " + input.path + ": out of memory\n";
    return report;
  }
  // Redirects Out() and Err() for this thread only, so parallel jobs do not mix their text.
  SetOutputStreams(out, err);
  try {
    report.code = job(index);
  } catch (const std::exception& e) {
    std::fprintf(err, "tessaly-xm: %s: %s\n", input.path.c_str(), e.what());
    report.code = kExitFailed;
  }
  // Restored before fclose, so nothing on this thread writes to a closed stream.
  SetOutputStreams(nullptr, nullptr);
  std::fclose(out);
  std::fclose(err);
  // Copies by size rather than as a C string, so the whole text is kept.
  report.out.assign(out_text, out_size);
  report.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return report;
}

// A JSON document indented by two more spaces, without its last line break.
std::string Indented(const std::string& doc) {
  // For example, "{\n  \"a\": 1\n}\n" becomes "  {\n    \"a\": 1\n  }": every line gains two
  // spaces, and the final line break is dropped so RunBatch can place the comma.
  std::string text = "  ";
  for (std::size_t i = 0; i < doc.size(); ++i) {
    // Only a line break that ends the document is dropped; earlier line breaks are followed by the
    // indent.
    if (doc[i] == '\n' && i + 1 == doc.size()) break;
    text += doc[i];
    if (doc[i] == '\n') text += "  ";
  }
  return text;
}

bool IsXmFile(const fs::directory_entry& entry) {
  std::error_code error;
  // The error_code overload makes an unreadable entry count as not-an-xm rather than throw.
  if (!entry.is_regular_file(error)) return false;
  std::string ext = entry.path().extension().string();
  // Matches the extension case-insensitively, so "SONG.XM" counts.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xm";
}

// The .xm files under `folder`, sorted by path; false with the reason on Err().
bool FilesUnder(const std::string& folder, std::vector<BatchInput>* inputs) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  // Stops at the first error, which then refuses the whole folder below.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (IsXmFile(*it)) found.push_back(it->path());
  }
  if (error) {
    std::fprintf(Err(), "tessaly-xm: cannot read the folder %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return false;
  }
  if (found.empty()) {
    std::fprintf(Err(), "tessaly-xm: %s: no .xm file in this folder\n", folder.c_str());
    return false;
  }
  // Sorting makes the input order, and so the report order, independent of directory listing
  // order.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    // With folder "mods", "mods/a/b.xm" gets name "b" and dir "a", while "mods/c.xm" gets dir ".".
    const std::string below = path.parent_path().lexically_relative(folder).generic_string();
    inputs->push_back(
        BatchInput{path.string(), path.stem().string(), below.empty() ? std::string(".") : below});
  }
  return true;
}

// Where two paths that name one file compare equal.
std::string PathKey(const std::string& path) {
  std::error_code error;
  // If the absolute path cannot be formed, the path as given is normalised instead. Either way
  // "./x.xm" and "x.xm" give one key.
  const fs::path absolute = fs::absolute(path, error);
  return (error ? fs::path(path) : absolute).lexically_normal().string();
}

// Every output and folder a render batch writes, with the input that writes it; false with one
// line on Err() at the first that two inputs would both write, or that is an input.
class OutputClaims {
 public:
  // Inputs are keyed first, so an output that would land on any module is refused.
  explicit OutputClaims(const std::vector<BatchInput>& inputs) {
    for (const BatchInput& input : inputs) inputs_.emplace(PathKey(input.path), input.path);
  }
  bool Claim(const std::string& option, const std::string& pattern, const std::string& path,
             const BatchInput& input) {
    const std::string key = PathKey(path);
    // Landing on a module is checked before clashing with another output, so the module message
    // wins when both apply.
    if (const auto in = inputs_.find(key); in != inputs_.end()) {
      std::fprintf(Err(), "tessaly-xm: %s %s: %s would overwrite the module %s\n", option.c_str(),
                   pattern.c_str(), path.c_str(), in->second.c_str());
      return false;
    }
    // emplace keeps the first claimant, whose path then appears in the clash message.
    const auto [it, added] = claims_.emplace(key, input.path);
    if (!added) {
      std::fprintf(Err(), "tessaly-xm: %s %s: %s and %s would both write %s\n", option.c_str(),
                   pattern.c_str(), it->second.c_str(), input.path.c_str(), path.c_str());
      return false;
    }
    return true;
  }

 private:
  std::map<std::string, std::string> inputs_;
  std::map<std::string, std::string> claims_;
};

// Expands an option's pattern for one input, the path made plain; false with one line on Err().
bool Expand(const std::string& option, const std::string& pattern, const BatchInput& input,
            std::string* path) {
  std::string error;
  if (ExpandPattern(pattern, input, path, &error)) {
    *path = fs::path(*path).lexically_normal().string();  // "out/./a.wav" is "out/a.wav"
    return true;
  }
  std::fprintf(Err(), "tessaly-xm: %s %s: %s\n", option.c_str(), pattern.c_str(), error.c_str());
  return false;
}

bool MakeFolders(const fs::path& folder) {
  // An output with no folder part, written into the current folder, needs nothing created.
  if (folder.empty()) return true;
  std::error_code error;
  fs::create_directories(folder, error);
  // Checked even when create_directories reported nothing, because a path that already exists as a
  // file is not a folder.
  if (fs::is_directory(folder, error)) return true;
  std::fprintf(Err(), "tessaly-xm: cannot create the folder %s: %s\n", folder.c_str(),
               error ? error.message().c_str() : "a file is in the way");
  return false;
}

}  // namespace

int RunBatch(const std::vector<BatchInput>& inputs, unsigned threads,
             const std::function<int(std::size_t)>& job, BatchLayout layout) {
  const std::size_t count = inputs.size();
  std::vector<Report> reports(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable finished;
  // The next input to take, shared by all workers; each fetch-and-increment hands out a distinct
  // index.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      Report report = RunCaptured(job, i, inputs[i]);
      // The lock guards reports and done, which the printing loop reads under the same mutex.
      std::lock_guard<std::mutex> hold(mutex);
      reports[i] = std::move(report);
      done[i] = true;
      // notify_all, because the printing thread waits for one particular index, not just any job.
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  // Clamps the workers to between 1 and the input count: 8 threads on 3 inputs start 3 workers,
  // and 0 inputs still start 1, which finds nothing to do.
  const std::size_t worker_count =
      std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  for (std::size_t w = 0; w < worker_count; ++w) workers.emplace_back(work);

  // Each report as soon as it and every one before it are in.
  int code = kExitOk;
  std::vector<std::string> failed;
  bool printed = false;
  if (layout == BatchLayout::kJsonArray) std::fputs("[", stdout);
  for (std::size_t i = 0; i < count; ++i) {
    Report report;
    {
      std::unique_lock<std::mutex> hold(mutex);
      // Waits for input i in order, so a fast later job's report waits until every earlier report
      // has printed.
      finished.wait(hold, [&] { return done[i]; });
      report = std::move(reports[i]);
    }
    // Errors are printed before the output of the same input and flushed at once, so both streams
    // follow input order.
    std::fwrite(report.err.data(), 1, report.err.size(), stderr);
    std::fflush(stderr);
    if (!report.out.empty()) {
      if (layout == BatchLayout::kJsonArray) {
        // Comma-and-newline between elements and a plain newline before the first one.
        std::fprintf(stdout, "%s%s", printed ? ",\n" : "\n", Indented(report.out).c_str());
      } else {
        // kLines prints the reports back to back with no separator.
        if (layout == BatchLayout::kBlocks && printed) std::fputs("\n", stdout);
        std::fwrite(report.out.data(), 1, report.out.size(), stdout);
      }
      printed = true;
    }
    std::fflush(stdout);
    if (report.code != kExitOk) failed.push_back(inputs[i].path);
    // The batch code is the largest code any job returned.
    code = std::max(code, report.code);
  }
  // Every report has been consumed by now, so each worker has finished or will find no index left.
  for (std::thread& worker : workers) worker.join();
  // A batch that printed nothing still produces a valid JSON array, "[]".
  if (layout == BatchLayout::kJsonArray) std::fputs(printed ? "\n]\n" : "]\n", stdout);
  std::fflush(stdout);
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "%zu of %zu failed: %s\n", failed.size(), count, names.c_str());
  }
  return code;
}

bool CollectInputs(const std::vector<std::string>& args, std::vector<BatchInput>* inputs) {
  for (const std::string& arg : args) {
    std::error_code error;
    if (fs::is_directory(arg, error)) {
      if (!FilesUnder(arg, inputs)) return false;
    } else {
      // Anything that is not a folder, including a path that does not exist, is passed on as a
      // file; its job reports the problem.
      inputs->push_back(BatchInput{arg, fs::path(arg).stem().string(), "."});
    }
  }
  return true;
}

bool ExpandPattern(const std::string& pattern, const BatchInput& input, std::string* out,
                   std::string* error) {
  out->clear();
  // With name "b" and dir "a", "{dir}/{name}.wav" gives "a/b.wav". A '}' without its '{' is copied
  // as is.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      *out += pattern[i];
      continue;
    }
    // The first '}' after the '{' closes it, so "{na{me}" looks up the key "na{me".
    const std::size_t close = pattern.find('}', i);
    if (close == std::string::npos) {
      *error = "a { without its }";
      return false;
    }
    const std::string key = pattern.substr(i + 1, close - i - 1);
    if (key == "name") {
      *out += input.name;
    } else if (key == "dir") {
      *out += input.dir;
    } else {
      *error = "unknown placeholder {" + key + "} (there are {name} and {dir})";
      return false;
    }
    // Continues after the '}' once the loop increments.
    i = close;
  }
  return true;
}

unsigned DefaultThreads() {
  // hardware_concurrency may return 0 when it cannot tell; that becomes one worker.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool IsBatch(const std::vector<std::string>& args) {
  std::error_code error;
  // One argument that is a file means the single-file form; zero arguments or several mean a
  // batch.
  return args.size() != 1 || fs::is_directory(args[0], error);
}

int RenderBatch(const std::vector<std::string>& args, const BatchRender& batch,
                const RenderOptions& options) {
  std::vector<BatchInput> inputs;
  if (!CollectInputs(args, &inputs)) return kExitRefused;
  if (batch.output == "-") {
    std::fprintf(Err(),
                 "tessaly-xm: -o -: standard output holds one song (render FILE - writes it)\n");
    return kExitRefused;
  }
  // Every name first: nothing is written when one of them is wrong.
  std::vector<std::string> outputs(inputs.size());
  // Each input gets its own copy of the options, because the --stems and --subsongs patterns
  // expand differently per input.
  std::vector<RenderOptions> per_input(inputs.size(), options);
  OutputClaims claims(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const BatchInput& input = inputs[i];
    RenderOptions& o = per_input[i];
    if (!Expand("-o", batch.output, input, &outputs[i]) ||
        (!options.stems.empty() && !Expand("--stems", options.stems, input, &o.stems)) ||
        (!options.subsongs.empty() &&
         !Expand("--subsongs", options.subsongs, input, &o.subsongs))) {
      return kExitRefused;
    }
    AudioFormat format;
    std::string error;
    // Every output is checked against its format before anything is written. An expanded name that
    // normalises to "-" is refused too.
    if (!ChooseAudioFormat(outputs[i], o.format, o.eight_bit, &format, &error) || format.raw) {
      std::fprintf(Err(), "tessaly-xm: -o %s: %s\n", batch.output.c_str(),
                   format.raw ? "standard output holds one song" : error.c_str());
      return kExitRefused;
    }
    if (!claims.Claim("-o", batch.output, outputs[i], input) ||
        (!o.stems.empty() && !claims.Claim("--stems", options.stems, o.stems + "/", input)) ||
        (!o.subsongs.empty() &&
         !claims.Claim("--subsongs", options.subsongs, o.subsongs + "/", input))) {
      return kExitRefused;
    }
  }
  // Folders are created only after every name has passed, so a refusal leaves nothing behind.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!MakeFolders(fs::path(outputs[i]).parent_path()) || !MakeFolders(per_input[i].stems) ||
        !MakeFolders(per_input[i].subsongs)) {
      return kExitRefused;
    }
  }
  const auto render = [&](std::size_t i) {
    const std::string& path = inputs[i].path;
    const int code = Render(path, outputs[i], per_input[i]);
    // Only a successful render prints its line; failures report through Err() from inside Render.
    if (code == kExitOk) std::fprintf(Out(), "%s -> %s\n", path.c_str(), outputs[i].c_str());
    return code;
  };
  return RunBatch(inputs, batch.threads == 0 ? DefaultThreads() : batch.threads, render,
                  BatchLayout::kLines);
}

int InfoBatch(const std::vector<std::string>& args, unsigned threads, const PlayChoice& choice,
              bool json) {
  std::vector<BatchInput> inputs;
  if (!CollectInputs(args, &inputs)) return kExitRefused;
  return RunBatch(
      inputs, threads == 0 ? DefaultThreads() : threads,
      [&](std::size_t i) { return InfoInBatch(inputs[i].path, choice, json); },
      json ? BatchLayout::kJsonArray : BatchLayout::kBlocks);
}

int CheckBatch(const std::vector<std::string>& args, unsigned threads) {
  std::vector<BatchInput> inputs;
  if (!CollectInputs(args, &inputs)) return kExitRefused;
  // check reads the file as stored and never touches the engine.
  return RunBatch(
      inputs, threads == 0 ? DefaultThreads() : threads,
      [&](std::size_t i) { return Check(inputs[i].path); }, BatchLayout::kBlocks);
}
