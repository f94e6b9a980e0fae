// Many files at once: render, info and check on the .xm files of files and folders, on a pool
// of worker threads, each file's report printed whole and in input order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xm_tool.h"

// One module a batch works on.
struct BatchInput {
  std::string path;  // as given, or found under a folder given
  std::string name;  // the file's name without its extension: {name}
  std::string dir;   // its folder below the folder given ("." at its top or for a file): {dir}
};

// The modules `args` name, in order: a file as it is, a folder as the .xm files under it (any
// depth, sorted by path). False, with one line on Err(), for a folder that cannot be read or
// holds no .xm file.
bool CollectInputs(const std::vector<std::string>& args, std::vector<BatchInput>* inputs);

// `pattern` with {name} and {dir} replaced by the input's. False, with the reason, for another
// placeholder or a brace left open.
bool ExpandPattern(const std::string& pattern, const BatchInput& input, std::string* out,
                   std::string* error);

// How the reports of a batch follow each other on standard output.
enum class BatchLayout {
  kLines,      // as they are (render: one line each)
  kBlocks,     // an empty line between two (info, check)
  kJsonArray,  // each a JSON document: printed as one array of them
};

// Runs job(i) for every input i on `threads` workers (at most one per input); each job loads
// and plays its module on players of its own. Each job's Out() and Err() are captured and printed whole, in
// input order, as soon as the job and every one before it are done. Ends with "N of M failed:
// a.xm, b.xm" on stderr when any job returned non-zero; returns the highest exit code a job
// returned. Call from one thread.
int RunBatch(const std::vector<BatchInput>& inputs, unsigned threads,
             const std::function<int(std::size_t)>& job, BatchLayout layout);

// The worker count -j 0 (the default) stands for: the machine's cores.
unsigned DefaultThreads();

struct BatchRender {
  std::string output;    // -o: {name} and {dir} name each file's audio file
  unsigned threads = 0;  // -j; 0: DefaultThreads()
};

// render of many files; checks every output name first (one per file, none written twice,
// not an input), creates the missing folders, then renders.
int RenderBatch(const std::vector<std::string>& args, const BatchRender& batch,
                const RenderOptions& options);
// info and check of many files.
int InfoBatch(const std::vector<std::string>& args, unsigned threads, const PlayChoice& choice,
              bool json);
int CheckBatch(const std::vector<std::string>& args, unsigned threads);

// Whether the command's FILE arguments ask for the batch form: more than one, or a folder.
bool IsBatch(const std::vector<std::string>& args);
