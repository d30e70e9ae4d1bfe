// Prints one table of the benchmark figures that carry a goal, from the JSON files that Google
// Benchmark wrote (--benchmark_format=json): figure, reference, ratio, target, met or not.
//
// A figure is a benchmark with the counters `ratio` and `target`; of repeated runs the median is
// shown. A benchmark may time more than one thing beside the same reference: each pair of
// counters `ratio_X` and `target_X` is one more figure, shown as "NAME/X". Ratios are costs, ours over the reference's, so lower is better and `target` is the
// highest allowed. A benchmark that also reports `reference_GB/s` gives its ratio as
// throughputs instead (ours over the reference's, `target` the lowest allowed); it is shown
// turned into costs, so that the whole table reads one way.
//
// Usage: zel_bench_table FILE.json...   Exit status 0 when every goal is met, 1 when one is
// missed, 2 when a file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Just enough JSON for Google Benchmark's output.
struct Value {
    enum class Kind { null, boolean, number, text, array, object } kind = Kind::null;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    const Value *member(const std::string &name) const {
        auto found = members.find(name);
        return found == members.end() ? nullptr : &found->second;
    }
};

class Parser {
public:
    explicit Parser(const std::string &text) : text_(text) {}

    bool parse(Value *value) {
        if (!parse_value(value)) return false;
        skip_space();
        return at_ == text_.size();
    }

private:
    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool take_word(const char *word) {
        const std::string expected(word);
        if (text_.compare(at_, expected.size(), expected) != 0) return false;
        at_ += expected.size();
        return true;
    }
    bool parse_text(std::string *out) {
        if (!take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                const char escaped = text_[at_++];
                switch (escaped) {
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    case 'u':
                        c = '?';
                        at_ += 4;
                        break;  // no such text in a figure's name
                    default: c = escaped; break;
                }
            }
            out->push_back(c);
        }
        return take('"');
    }
    bool parse_value(Value *value) {
        skip_space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            value->kind = Value::Kind::object;
            ++at_;
            if (take('}')) return true;
            do {
                std::string name;
                Value member;
                if (!parse_text(&name) || !take(':') || !parse_value(&member)) return false;
                value->members[name] = std::move(member);
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            value->kind = Value::Kind::array;
            ++at_;
            if (take(']')) return true;
            do {
                value->items.emplace_back();
                if (!parse_value(&value->items.back())) return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            value->kind = Value::Kind::text;
            return parse_text(&value->text);
        }
        if (take_word("true") || take_word("false")) {
            value->kind = Value::Kind::boolean;
            return true;
        }
        if (take_word("null")) return true;
        std::size_t used = 0;
        try {
            value->number = std::stod(text_.substr(at_, 40), &used);
        } catch (...) {
            return false;
        }
        value->kind = Value::Kind::number;
        at_ += used;
        return true;
    }

    const std::string &text_;
    std::size_t at_ = 0;
};

struct Row {
    std::string figure;
    std::string reference;
    double ratio;
    double target;  // 0: no goal
};

std::string text_of(const Value &run, const char *name) {
    const Value *value = run.member(name);
    return value != nullptr && value->kind == Value::Kind::text ? value->text : std::string();
}

const Value *number_of(const Value &run, const char *name) {
    const Value *value = run.member(name);
    return value != nullptr && value->kind == Value::Kind::number ? value : nullptr;
}

// The figure's name without what the benchmark library adds to it.
std::string figure_name(std::string name) {
    for (const char *suffix : {"_median", "/manual_time"}) {
        const std::string tail(suffix);
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
            name.erase(name.size() - tail.size());
        }
    }
    const std::size_t min_time = name.find("/min_time:");
    if (min_time != std::string::npos) name.erase(min_time, name.find('/', min_time + 1) - min_time);
    return name;
}

// The figures of one file: the medians where the runs were repeated, else every run.
bool read_rows(const char *path, std::vector<Row> *rows) {
    std::ifstream in(path);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Value root;
    if (!Parser(text).parse(&root)) return false;
    const Value *runs = root.member("benchmarks");
    if (runs == nullptr) return false;
    bool repeated = false;
    for (const Value &run : runs->items) repeated = repeated || text_of(run, "aggregate_name") == "median";
    for (const Value &run : runs->items) {
        const bool median = text_of(run, "aggregate_name") == "median";
        const bool single = text_of(run, "run_type") != "aggregate";
        if (repeated ? !median : !single) continue;
        const Value *ratio = number_of(run, "ratio");
        const Value *target = number_of(run, "target");
        if (ratio == nullptr || target == nullptr) continue;
        Row row{figure_name(text_of(run, "name")), text_of(run, "label"), ratio->number, target->number};
        if (number_of(run, "reference_GB/s") != nullptr) {
            row.ratio = 1 / row.ratio;
            row.target = row.target > 0 ? 1 / row.target : 0;
        }
        rows->push_back(row);
        for (const auto &[name, value] : run.members) {
            if (name.rfind("ratio_", 0) != 0 || value.kind != Value::Kind::number) continue;
            const std::string figure = name.substr(6);
            const Value *more_target = number_of(run, ("target_" + figure).c_str());
            rows->push_back({row.figure + "/" + figure, row.reference, value.number,
                             more_target != nullptr ? more_target->number : 0});
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<Row> rows;
    for (int i = 1; i < argc; ++i) {
        if (!read_rows(argv[i], &rows)) {
            std::fprintf(stderr, "zel_bench_table: cannot read the benchmark results in %s\n", argv[i]);
            return 2;
        }
    }
    bool all_met = true;
    std::printf("| figure | reference | ratio | target | met |\n|---|---|---|---|---|\n");
    for (const Row &row : rows) {
        const bool has_target = row.target > 0;
        const bool met = !has_target || row.ratio <= row.target;
        all_met = all_met && met;
        char ratio[32];
        char target[32];
        std::snprintf(ratio, sizeof ratio, "%.4g", row.ratio);
        std::snprintf(target, sizeof target, has_target ? "<= %.4g" : "-", row.target);
        std::printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.reference.c_str(), ratio, target,
                    !has_target ? "-"
                    : met       ? "yes"
                                : "NO");
    }
    return all_met ? 0 : 1;
}
