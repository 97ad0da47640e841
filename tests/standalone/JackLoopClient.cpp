// A JACK client for the standalone test: plays a drum loop into the app's inputs, records the
// app's outputs in the same cycles, and tells whether the recording holds the processed signal.
//
//   tindral_jack_loop [--app Tindral] [--seconds 6] [--record out.wav]
//
// It prints the levels it measured and exits 0 when the recording is the processed signal: not
// silence, not the dry loop alone (what is left after the best-fitting delayed and scaled copy of
// the dry loop is taken out), and with that remainder gathered on the hits. Exit 1 otherwise, 2 when
// it cannot run (no server, no app ports).
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kChannels = 2;
constexpr double kBeatsPerSecond = 4.0;        // 8 hits a loop of two seconds: 120 BPM eighths
constexpr double kLoopSeconds = 2.0;
constexpr double kWarmUpSeconds = 1.0;          // the app's first blocks and the connections settling
constexpr double kHitWindowSeconds = 0.12;      // where the layers of a hit sound
constexpr double kLongestLagSeconds = 0.25;     // the graph's period delay plus the app's latency

// Kick, snare and hat on a 120 BPM grid: a kick sweeping down on the beats, a noise snare between
// them, and hat ticks halfway.
std::vector<float> drumLoop (double rate, std::vector<int>& hitStarts)
{
    const auto length = (size_t) std::lround (kLoopSeconds * rate);
    std::vector<float> loop (length, 0.0f);
    std::mt19937 random (2024);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto add = [&] (size_t start, double seconds, auto&& voice) {
        for (size_t i = 0; i < (size_t) (seconds * rate) && start + i < length; ++i)
            loop[start + i] += voice ((double) i / rate);
    };
    const auto beats = (int) std::lround (kLoopSeconds * kBeatsPerSecond);
    for (int beat = 0; beat < beats; ++beat)
    {
        const auto at = (size_t) std::lround ((beat / kBeatsPerSecond + 0.005) * rate);
        hitStarts.push_back ((int) at);
        if (beat % 2 == 0)
            add (at, 0.25, [] (double t) {
                const auto sweep = 50.0 * t + 120.0 * 0.0167 * (1.0 - std::exp (-t / 0.0167));
                return (float) (0.8 * std::exp (-t / 0.0625) * std::sin (2.0 * M_PI * sweep));
            });
        else
            add (at, 0.125, [&] (double t) {
                return (float) (0.5 * std::exp (-t / 0.031) * noise (random) + 0.3 * std::exp (-t / 0.042) * std::sin (2.0 * M_PI * 300.0 * t));
            });
        add (at + (size_t) (rate / kBeatsPerSecond / 2.0), 0.017, [&] (double t) {
            return (float) (0.2 * std::exp (-t / 0.003) * noise (random));
        });
    }
    return loop;
}

struct Client
{
    jack_client_t* jack = nullptr;
    jack_port_t* play[kChannels] {};
    jack_port_t* record[kChannels] {};
    std::vector<float> loop;
    std::vector<float> dry, wet[kChannels];   // what was played and recorded, frame by frame
    std::atomic<size_t> written { 0 };
    size_t loopPosition = 0;
    std::atomic<bool> serverGone { false };

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Client*> (arg);
        float* out[kChannels];
        const float* in[kChannels];
        for (int ch = 0; ch < kChannels; ++ch)
        {
            out[ch] = static_cast<float*> (jack_port_get_buffer (self.play[ch], frames));
            in[ch] = static_cast<const float*> (jack_port_get_buffer (self.record[ch], frames));
        }
        auto at = self.written.load (std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto sample = self.loop[self.loopPosition];
            self.loopPosition = (self.loopPosition + 1) % self.loop.size();
            for (int ch = 0; ch < kChannels; ++ch)
                out[ch][i] = sample;
            if (at < self.dry.size())
            {
                self.dry[at] = sample;
                for (int ch = 0; ch < kChannels; ++ch)
                    self.wet[ch][at] = in[ch][i];
                ++at;
            }
        }
        self.written.store (at, std::memory_order_release);
        return 0;
    }

    static void shutdown (void* arg) { static_cast<Client*> (arg)->serverGone = true; }
};

double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / (double) n) : 0.0;
}

double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-10)); }

void writeWav (const std::string& path, const std::vector<float>* channels, int numChannels, size_t frames, int rate)
{
    std::ofstream file (path, std::ios::binary);
    const auto put32 = [&] (uint32_t v) { file.write (reinterpret_cast<const char*> (&v), 4); };
    const auto put16 = [&] (uint16_t v) { file.write (reinterpret_cast<const char*> (&v), 2); };
    const auto bytes = (uint32_t) (frames * (size_t) numChannels * 4);
    file.write ("RIFF", 4); put32 (36 + bytes); file.write ("WAVEfmt ", 8);
    put32 (16); put16 (3); put16 ((uint16_t) numChannels); put32 ((uint32_t) rate);
    put32 ((uint32_t) rate * (uint32_t) numChannels * 4); put16 ((uint16_t) (numChannels * 4)); put16 (32);
    file.write ("data", 4); put32 (bytes);
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            file.write (reinterpret_cast<const char*> (&channels[ch][i]), 4);
}
} // namespace

int main (int argc, char** argv)
{
    std::string app = "Tindral", recordPath;
    double seconds = 6.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--app") app = argv[i + 1];
        else if (option == "--seconds") seconds = std::atof (argv[i + 1]);
        else if (option == "--record") recordPath = argv[i + 1];
    }

    Client client;
    jack_status_t status {};
    client.jack = jack_client_open ("tindral-test-loop", JackNoStartServer, &status);
    if (client.jack == nullptr)
    {
        std::fprintf (stderr, "jack loop: no JACK server (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    const auto rate = (double) jack_get_sample_rate (client.jack);
    std::vector<int> hitStarts;
    client.loop = drumLoop (rate, hitStarts);
    const auto warmUp = (size_t) (kWarmUpSeconds * rate);
    const auto frames = warmUp + (size_t) (seconds * rate);
    client.dry.assign (frames, 0.0f);
    for (auto& channel : client.wet)
        channel.assign (frames, 0.0f);

    for (int ch = 0; ch < kChannels; ++ch)
    {
        const auto n = std::to_string (ch + 1);
        client.play[ch] = jack_port_register (client.jack, ("play_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        client.record[ch] = jack_port_register (client.jack, ("record_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback (client.jack, Client::process, &client);
    jack_on_shutdown (client.jack, Client::shutdown, &client);
    if (jack_activate (client.jack) != 0)
    {
        std::fprintf (stderr, "jack loop: cannot activate\n");
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    for (int ch = 0; ch < kChannels; ++ch)
    {
        const auto n = std::to_string (ch + 1);
        if (jack_connect (client.jack, jack_port_name (client.play[ch]), (app + ":in_" + n).c_str()) != 0
            || jack_connect (client.jack, (app + ":out_" + n).c_str(), jack_port_name (client.record[ch])) != 0)
        {
            std::fprintf (stderr, "jack loop: cannot connect to %s:in_%s / out_%s\n", app.c_str(), n.c_str(), n.c_str());
            jack_client_close (client.jack);
            return 2;
        }
    }

    while (client.written.load (std::memory_order_acquire) < frames && ! client.serverGone)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (std::chrono::steady_clock::now() - started > std::chrono::duration<double> (seconds * 4.0 + 10.0))
            break;
    }
    const auto recorded = client.written.load (std::memory_order_acquire);
    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (! client.serverGone)
        jack_client_close (client.jack);
    if (recorded < frames)
    {
        std::fprintf (stderr, "jack loop: recorded %zu of %zu frames in %.1f s\n", recorded, frames, wallSeconds);
        return 2;
    }

    // The measured part starts after the warm-up, at the start of a loop.
    const auto loopLength = client.loop.size();
    const auto begin = (warmUp / loopLength + 1) * loopLength;
    const auto length = frames - begin;
    const float* dry = client.dry.data() + begin;
    const float* wet = client.wet[0].data() + begin;

    // The delay between what was played and what came back: the lag where the recording follows
    // the dry loop best.
    const auto longestLag = (size_t) (kLongestLagSeconds * rate);
    size_t lag = 0;
    double best = -1.0;
    for (size_t candidate = 0; candidate <= longestLag && candidate < begin; ++candidate)
    {
        double dot = 0.0, energy = 0.0;
        for (size_t i = 0; i < length; i += 2)
        {
            const auto d = (double) dry[(std::ptrdiff_t) i - (std::ptrdiff_t) candidate];
            dot += d * wet[i];
            energy += d * d;
        }
        const auto score = dot / std::sqrt (energy + 1e-20);
        if (score > best)
            best = score, lag = candidate;
    }

    // Take the best-fitting scaled copy of the dry loop out; what is left is what the app added.
    double dot = 0.0, energy = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto d = (double) dry[(std::ptrdiff_t) i - (std::ptrdiff_t) lag];
        dot += d * wet[i];
        energy += d * d;
    }
    const auto gain = dot / (energy + 1e-20);
    std::vector<float> added (length);
    for (size_t i = 0; i < length; ++i)
        added[i] = wet[i] - (float) (gain * dry[(std::ptrdiff_t) i - (std::ptrdiff_t) lag]);

    // Where the added signal sits: in the windows after the hits (shifted by the lag), or between.
    double onHits = 0.0, between = 0.0;
    size_t onHitFrames = 0, betweenFrames = 0;
    const auto window = (size_t) (kHitWindowSeconds * rate);
    for (size_t i = 0; i < length; ++i)
    {
        const auto inLoop = (i + loopLength - lag % loopLength) % loopLength;
        const auto afterHit = std::any_of (hitStarts.begin(), hitStarts.end(), [&] (int start) {
            return inLoop >= (size_t) start && inLoop < (size_t) start + window;
        });
        (afterHit ? onHits : between) += (double) added[i] * added[i];
        ++(afterHit ? onHitFrames : betweenFrames);
    }
    const auto addedOnHits = std::sqrt (onHits / (double) std::max<size_t> (onHitFrames, 1));
    const auto addedBetween = std::sqrt (between / (double) std::max<size_t> (betweenFrames, 1));

    const auto dryLevel = decibels (rms (dry, length));
    const auto wetLevel = decibels (std::max (rms (wet, length), rms (client.wet[1].data() + begin, length)));
    const auto addedLevel = decibels (rms (added.data(), length));
    std::printf ("jack loop: rate %.0f Hz, %.1f s measured (%.1f s wall), delay %zu frames (%.1f ms)\n",
                 rate, (double) length / rate, wallSeconds, lag, 1000.0 * (double) lag / rate);
    std::printf ("jack loop: dry %.1f dBFS, recording %.1f dBFS, dry share %.2f, added %.1f dBFS "
                 "(%.1f dB of the recording), added on hits %.1f dBFS, between hits %.1f dBFS\n",
                 dryLevel, wetLevel, gain, addedLevel, addedLevel - wetLevel,
                 decibels (addedOnHits), decibels (addedBetween));

    if (! recordPath.empty())
    {
        std::vector<float> dryPart (dry, dry + length);
        std::vector<float> wetL (client.wet[0].begin() + (std::ptrdiff_t) begin, client.wet[0].end());
        std::vector<float> wetR (client.wet[1].begin() + (std::ptrdiff_t) begin, client.wet[1].end());
        const std::vector<float> all[] = { dryPart, wetL, wetR };
        writeWav (recordPath, all, 3, length, (int) rate);
    }

    const auto silent = wetLevel < -40.0;
    const auto dryAlone = addedLevel - wetLevel < -20.0;
    const auto notOnHits = decibels (addedOnHits) - decibels (addedBetween) < 3.0;
    if (silent) std::printf ("jack loop: FAIL the recording is silent\n");
    else if (dryAlone) std::printf ("jack loop: FAIL the recording is the dry loop alone\n");
    else if (notOnHits) std::printf ("jack loop: FAIL what the app added does not follow the hits\n");
    else std::printf ("jack loop: ok, the recording holds the processed loop\n");
    return silent || dryAlone || notOnHits ? 1 : 0;
}
