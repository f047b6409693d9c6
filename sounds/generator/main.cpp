// Writes the default notice sounds into the folder given as the only
// argument: short tones as 16-bit mono PCM .wav files, each a few notes with
// a soft attack and decay so that nothing clicks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr int SampleRate = 22050;
constexpr double Pi = 3.14159265358979323846;

// One note: its pitch at the start and at the end (a glide when they
// differ), its length and its loudness (0..1).
struct Note {
    double fromHz;
    double toHz;
    double seconds;
    double level;
};

struct Sound {
    const char *file;
    std::vector<Note> notes;
};

// What each event sounds like: a first chat knocks twice, a following one
// once, a contact coming online rises, one going offline falls, and a sent
// line is a short glide down.
const std::vector<Sound> &sounds()
{
    static const std::vector<Sound> all {
        { "chat1.wav", { { 660, 660, 0.09, 0.45 }, { 880, 880, 0.14, 0.45 } } },
        { "chat2.wav", { { 880, 880, 0.12, 0.40 } } },
        { "online.wav",
            { { 523.25, 523.25, 0.08, 0.40 }, { 659.25, 659.25, 0.08, 0.40 },
                { 783.99, 783.99, 0.16, 0.40 } } },
        { "offline.wav",
            { { 783.99, 783.99, 0.08, 0.40 }, { 659.25, 659.25, 0.08, 0.40 },
                { 523.25, 523.25, 0.16, 0.40 } } },
        { "send.wav", { { 1200, 700, 0.08, 0.30 } } },
    };
    return all;
}

std::vector<int16_t> render(const std::vector<Note> &notes)
{
    std::vector<int16_t> samples;
    for (const Note &note : notes) {
        const int count = int(note.seconds * SampleRate);
        const int attack = SampleRate / 200; // 5 ms
        double phase = 0;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / count;
            const double hz = note.fromHz + (note.toHz - note.fromHz) * t;
            phase += 2 * Pi * hz / SampleRate;
            // A quick rise, then an exponential fall to silence at the end.
            const double envelope = std::min(1.0, double(i) / attack) * std::exp(-4.0 * t) * (1.0 - t);
            // A little of the octave above makes it less thin.
            const double wave = 0.8 * std::sin(phase) + 0.2 * std::sin(2 * phase);
            samples.push_back(int16_t(std::lround(32767 * note.level * envelope * wave)));
        }
    }
    // A few milliseconds of silence so that players do not cut the tail.
    samples.insert(samples.end(), SampleRate / 100, 0);
    return samples;
}

void put16(std::string &out, uint16_t v)
{
    out += char(v & 0xff);
    out += char(v >> 8);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}

// The canonical 44-byte RIFF header, then the samples, little-endian.
std::string waveFile(const std::vector<int16_t> &samples)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string out;
    out += "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, SampleRate);
    put32(out, SampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (const int16_t s : samples)
        put16(out, uint16_t(s));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sound folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const Sound &sound : sounds()) {
        const std::string path = folder + '/' + sound.file;
        const std::string bytes = waveFile(render(sound.notes));
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
