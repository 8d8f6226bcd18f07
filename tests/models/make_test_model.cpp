// Writes speech-model files in whisper.cpp's ggml layout for tests and benchmarks. No real
// weights are in reach, so these carry seeded random weights: they run the whole transcription
// path at the cost of a real model of the same dimensions, with no claim on accuracy.
//
//   make_test_model random <small|tiny> <seed> <out>
//     every weight random; the transcript depends on every sample of the audio.
//   make_test_model empty <small|tiny> <seed> <out>
//     the header and vocabulary without any tensor: whisper.cpp loads it as an empty model for
//     testing, and it transcribes to no segment at all.
//   make_test_model phrase <small|tiny> <seed> <out> <phrase>
//     the decoder ignores the audio (its attention and feed-forward outputs are zero) and its
//     embeddings spell the phrase, word by word, after the first timestamp, then end the text.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Dimensions {
  std::int32_t n_vocab = 51864;  // English-only vocabulary size: no language tokens
  std::int32_t n_audio_ctx = 1500;
  std::int32_t n_state = 0;
  std::int32_t n_head = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_text_layer = 0;
  std::int32_t n_mels = 80;
};

constexpr std::int32_t n_fft_bins = 201;
constexpr std::int32_t text_token_count = 50256;  // ids below the end-of-text token
constexpr std::int32_t end_of_text = 50256;
constexpr std::int32_t first_timestamp = 50363;  // 0.00 s
constexpr std::int32_t ftype_f16 = 1;
constexpr std::int32_t ggml_f32 = 0;
constexpr std::int32_t ggml_f16 = 1;
constexpr std::int32_t first_phrase_token = 1000;

Dimensions dimensions_named(std::string_view name) {
  if (name == "tiny") {
    return {.n_state = 384, .n_head = 6, .n_audio_layer = 4, .n_text_layer = 4};
  }
  return {.n_state = 64, .n_head = 2, .n_audio_layer = 1, .n_text_layer = 1};
}

class ModelWriter {
 public:
  explicit ModelWriter(const std::string& path) : out_(path, std::ios::binary) {}
  bool ok() const { return static_cast<bool>(out_); }

  void i32(std::int32_t value) { raw(&value, sizeof value); }
  void u32(std::uint32_t value) { raw(&value, sizeof value); }
  void f32s(std::span<const float> values) { raw(values.data(), values.size_bytes()); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    raw(value.data(), value.size());
  }
  void tensor(const std::string& name, std::vector<std::int32_t> shape, bool half,
              std::span<const float> values) {
    i32(static_cast<std::int32_t>(shape.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(half ? ggml_f16 : ggml_f32);
    for (auto extent : shape) {
      i32(extent);
    }
    raw(name.data(), name.size());
    if (!half) {
      f32s(values);
      return;
    }
    std::vector<_Float16> halves(values.begin(), values.end());
    raw(halves.data(), halves.size() * sizeof(_Float16));
  }

 private:
  void raw(const void* data, std::size_t size) {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ofstream out_;
};

// Letters-only pseudo-words (a few outside ASCII), most with the leading space of a word start;
// id 220 is the single space the decoder needs to exist.
std::string vocabulary_word(std::int32_t id) {
  if (id == 220) {
    return " ";
  }
  static constexpr std::string_view onsets[] = {"b", "d", "f", "g", "k", "l", "m",  "n",
                                                "p", "r", "s", "t", "v", "z", "ch", "th"};
  static constexpr std::string_view vowels[] = {"a", "e", "i", "o", "u", "é", "ü", "ai"};
  std::string word = id % 4 == 0 ? "" : " ";
  for (std::int32_t rest = id + 1; rest > 0; rest /= 128) {
    word += onsets[rest % 16];
    word += vowels[(rest / 16) % 8];
  }
  return word;
}

std::vector<std::string> split_words(std::string_view phrase) {
  std::vector<std::string> words;
  std::istringstream stream{std::string(phrase)};
  for (std::string word; stream >> word;) {
    words.push_back(" " + word);
  }
  return words;
}

struct Generator {
  Dimensions dims;
  std::mt19937 random;
  bool phrase_model = false;
  std::vector<std::string> phrase;

  std::vector<float> normal(std::size_t count, float spread, float centre = 0.0F) {
    std::normal_distribution<float> distribution(centre, spread);
    std::vector<float> values(count);
    for (auto& value : values) {
      value = distribution(random);
    }
    return values;
  }
  std::vector<float> zeros(std::size_t count) { return std::vector<float>(count, 0.0F); }
  std::vector<float> ones(std::size_t count) { return std::vector<float>(count, 1.0F); }

  // Decoder weights of the phrase model are zero, so every block adds nothing to its input.
  std::vector<float> decoder_weight(std::size_t count, float spread) {
    return phrase_model ? zeros(count) : normal(count, spread);
  }
  std::vector<float> decoder_norm(std::size_t count) {
    return phrase_model ? ones(count) : normal(count, 0.1F, 1.0F);
  }

  void write_header(ModelWriter& out) {
    out.u32(0x67676d6c);  // "ggml"
    for (auto value :
         {dims.n_vocab, dims.n_audio_ctx, dims.n_state, dims.n_head, dims.n_audio_layer,
          dims.n_text_ctx, dims.n_state, dims.n_head, dims.n_text_layer, dims.n_mels, ftype_f16}) {
      out.i32(value);
    }
    out.i32(dims.n_mels);
    out.i32(n_fft_bins);
    std::uniform_real_distribution<float> filter(0.0F, 0.05F);
    std::vector<float> filters(static_cast<std::size_t>(dims.n_mels) * n_fft_bins);
    for (auto& value : filters) {
      value = filter(random);
    }
    out.f32s(filters);
    out.i32(text_token_count);
    for (std::int32_t id = 0; id < text_token_count; ++id) {
      const auto index = static_cast<std::size_t>(id - first_phrase_token);
      const bool in_phrase = phrase_model && id >= first_phrase_token && index < phrase.size();
      out.text(in_phrase ? phrase[index] : vocabulary_word(id));
    }
  }

  void write_encoder(ModelWriter& out) {
    const auto s = static_cast<std::size_t>(dims.n_state);
    out.tensor("encoder.positional_embedding", {dims.n_state, dims.n_audio_ctx}, false,
               normal(s * static_cast<std::size_t>(dims.n_audio_ctx), 0.02F));
    out.tensor("encoder.conv1.weight", {3, dims.n_mels, dims.n_state}, true,
               normal(3 * static_cast<std::size_t>(dims.n_mels) * s, 0.02F));
    out.tensor("encoder.conv1.bias", {1, dims.n_state}, false, normal(s, 0.02F));
    out.tensor("encoder.conv2.weight", {3, dims.n_state, dims.n_state}, true,
               normal(3 * s * s, 0.02F));
    out.tensor("encoder.conv2.bias", {1, dims.n_state}, false, normal(s, 0.02F));
    out.tensor("encoder.ln_post.weight", {dims.n_state}, false, normal(s, 0.1F, 1.0F));
    out.tensor("encoder.ln_post.bias", {dims.n_state}, false, normal(s, 0.02F));
    for (std::int32_t layer = 0; layer < dims.n_audio_layer; ++layer) {
      const std::string prefix = "encoder.blocks." + std::to_string(layer) + ".";
      write_block(out, prefix, "attn", false);
      write_feed_forward(out, prefix, false);
    }
  }

  void write_block(ModelWriter& out, const std::string& prefix, const std::string& attention,
                   bool decoder) {
    const auto s = static_cast<std::size_t>(dims.n_state);
    // Large cross-attention weights make attention peaked, so the random model's text depends on
    // the audio rather than on its average.
    const float spread = attention == "cross_attn" ? 1.0F : 0.02F;
    const auto weight = [&](std::size_t count) {
      return decoder ? decoder_weight(count, spread) : normal(count, spread);
    };
    const auto norm = [&](std::size_t count) {
      return decoder ? decoder_norm(count) : normal(count, 0.1F, 1.0F);
    };
    out.tensor(prefix + attention + "_ln.weight", {dims.n_state}, false, norm(s));
    out.tensor(prefix + attention + "_ln.bias", {dims.n_state}, false, weight(s));
    out.tensor(prefix + attention + ".query.weight", {dims.n_state, dims.n_state}, true,
               weight(s * s));
    out.tensor(prefix + attention + ".query.bias", {dims.n_state}, false, weight(s));
    out.tensor(prefix + attention + ".key.weight", {dims.n_state, dims.n_state}, true,
               weight(s * s));
    out.tensor(prefix + attention + ".value.weight", {dims.n_state, dims.n_state}, true,
               weight(s * s));
    out.tensor(prefix + attention + ".value.bias", {dims.n_state}, false, weight(s));
    out.tensor(prefix + attention + ".out.weight", {dims.n_state, dims.n_state}, true,
               weight(s * s));
    out.tensor(prefix + attention + ".out.bias", {dims.n_state}, false, weight(s));
  }

  void write_feed_forward(ModelWriter& out, const std::string& prefix, bool decoder) {
    const auto s = static_cast<std::size_t>(dims.n_state);
    const auto weight = [&](std::size_t count) {
      return decoder ? decoder_weight(count, 0.02F) : normal(count, 0.02F);
    };
    out.tensor(prefix + "mlp_ln.weight", {dims.n_state}, false,
               decoder ? decoder_norm(s) : normal(s, 0.1F, 1.0F));
    out.tensor(prefix + "mlp_ln.bias", {dims.n_state}, false, weight(s));
    out.tensor(prefix + "mlp.0.weight", {dims.n_state, 4 * dims.n_state}, true, weight(4 * s * s));
    out.tensor(prefix + "mlp.0.bias", {4 * dims.n_state}, false, weight(4 * s));
    out.tensor(prefix + "mlp.2.weight", {4 * dims.n_state, dims.n_state}, true, weight(4 * s * s));
    out.tensor(prefix + "mlp.2.bias", {dims.n_state}, false, weight(s));
  }

  // Phrase model: the embedding of each token it must produce (the first timestamp, the phrase's
  // words, the end of text) lies along one axis of its own; the positional embedding of the
  // position before each of them points ten times as far along that axis, so greedy decoding
  // picks it there with near certainty (a logit far above the log of the vocabulary size)
  // whatever came before.
  void phrase_embeddings(std::vector<float>& tokens, std::vector<float>& positions) {
    const auto s = static_cast<std::size_t>(dims.n_state);
    std::vector<std::size_t> targets{static_cast<std::size_t>(first_timestamp)};
    for (std::size_t word = 0; word < phrase.size(); ++word) {
      targets.push_back(static_cast<std::size_t>(first_phrase_token) + word);
    }
    targets.push_back(static_cast<std::size_t>(end_of_text));
    // Position 0 holds the start-of-transcript token; position i predicts target i.
    for (std::size_t position = 0; position < targets.size(); ++position) {
      const auto axis = position % s;
      tokens[targets[position] * s + axis] = 4.0F;
      positions[position * s + axis] = 40.0F;
    }
  }

  void write_decoder(ModelWriter& out) {
    const auto s = static_cast<std::size_t>(dims.n_state);
    auto positions = phrase_model ? zeros(s * static_cast<std::size_t>(dims.n_text_ctx))
                                  : normal(s * static_cast<std::size_t>(dims.n_text_ctx), 0.02F);
    auto tokens = phrase_model ? zeros(s * static_cast<std::size_t>(dims.n_vocab))
                               : normal(s * static_cast<std::size_t>(dims.n_vocab), 0.02F);
    if (phrase_model) {
      phrase_embeddings(tokens, positions);
    }
    out.tensor("decoder.positional_embedding", {dims.n_state, dims.n_text_ctx}, false, positions);
    out.tensor("decoder.token_embedding.weight", {dims.n_state, dims.n_vocab}, true, tokens);
    out.tensor("decoder.ln.weight", {dims.n_state}, false, decoder_norm(s));
    out.tensor("decoder.ln.bias", {dims.n_state}, false,
               phrase_model ? zeros(s) : normal(s, 0.02F));
    for (std::int32_t layer = 0; layer < dims.n_text_layer; ++layer) {
      const std::string prefix = "decoder.blocks." + std::to_string(layer) + ".";
      write_block(out, prefix, "attn", true);
      write_block(out, prefix, "cross_attn", true);
      write_feed_forward(out, prefix, true);
    }
  }
};

int usage() {
  std::cerr << "usage: make_test_model random|empty|phrase small|tiny SEED OUT [PHRASE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    return usage();
  }
  const std::string_view kind = argv[1];
  Generator generator{.dims = dimensions_named(argv[2]),
                      .random = std::mt19937(static_cast<std::uint32_t>(std::stoul(argv[3]))),
                      .phrase_model = false,
                      .phrase = {}};
  if (kind == "phrase") {
    if (argc < 6) {
      return usage();
    }
    generator.phrase_model = true;
    generator.phrase = split_words(argv[5]);
  } else if (kind != "random" && kind != "empty") {
    return usage();
  }
  ModelWriter out(argv[4]);
  generator.write_header(out);
  if (kind != "empty") {
    generator.write_encoder(out);
    generator.write_decoder(out);
  }
  if (!out.ok()) {
    std::cerr << "make_test_model: could not write " << argv[4] << "\n";
    return 1;
  }
  return 0;
}
