/*
 * Carries a download from the page to a chosen file through sessions held in m_slots. A session
 * opens in reserve without a destination, gains its staged save in start, grows with write and
 * ends in finish or abort. The middle steps take the slot out of the map through take_owned, and
 * only a successful start or write puts it back, so their other exits end the session. Clean-up
 * failures recorded in m_blocked make reserve refuse new sessions.
 */
#include "original_save/save_registry.h"

#include <unistd.h>

#include <cerrno>
#include <set>

namespace kilu::original_save {

namespace {

constexpr char const* session_unavailable = "Original save session is no longer available.";
constexpr char const* no_destination = "Choose a Save destination first.";
constexpr char const* chunk_invalid = "Original chunk length is invalid.";

// Only A to F change, which is enough for hex; other characters stay and simply never match a
// computed digest.
std::string lower(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Writes the whole chunk at the end of the staging file.
bool append(Fd const& file, std::span<std::uint8_t const> chunk)
{
    while (!chunk.empty()) {
        auto wrote = ::write(file.get(), chunk.data(), chunk.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, otherwise a write that makes no progress would loop forever.
        if (wrote <= 0)
            return false;
        // After a short write of 600 of 1000 bytes, the next round starts at the remaining 400.
        chunk = chunk.subspan(static_cast<std::size_t>(wrote));
    }
    return true;
}

}

StagedSave::StagedSave(Staging staging_, Recovery recovery_, std::uint64_t expected_length_, std::string expected_digest_)
    : staging(std::move(staging_))
    , recovery(std::move(recovery_))
    , expected_length(expected_length_)
    , expected_digest(lower(std::move(expected_digest_)))
{
}

StagedSave::~StagedSave()
{
    // Joins the digest thread first, so no slice is still in work on the staging file during the
    // clean-up.
    running.stop();
    if (!cleaned)
        static_cast<void>(cleanup_in(recovery, staging.directory));
}

Result<void> StagedSave::clean_up()
{
    running.stop();
    // On failure this returns before `cleaned` is set, which is what lets the destructor try
    // again.
    TRY(cleanup_in(recovery, staging.directory));
    cleaned = true;
    return {};
}

SaveRegistry::SaveRegistry(Now now)
    : m_now(std::move(now))
{
}

Result<std::vector<std::string>> SaveRegistry::configure(std::filesystem::path const& journal_directory)
{
    auto scanned = scan_journal(journal_directory);
    if (scanned.is_error()) {
        // A scan that fails blocks reserve with its message, and the reset directory makes start
        // refuse as well.
        m_blocked = { scanned.error().message };
        m_recovery_dir.reset();
        return scanned.release_error();
    }
    m_blocked = scanned.value();
    m_recovery_dir = journal_directory;
    return scanned.release_value();
}

std::vector<std::string> SaveRegistry::expire(Clock::time_point now)
{
    // Owners and ids are copied out first, because abort erases from m_slots and would invalidate
    // the loop's iterator. Slots still waiting for a destination are passed over and do not expire
    // here.
    std::vector<std::pair<std::string, std::string>> idle;
    for (auto const& [id, slot] : m_slots) {
        // Only whole seconds count, so a session touched 119.9 s ago is still alive.
        if (slot.staged && std::chrono::duration_cast<std::chrono::seconds>(now - slot.touched) > idle_limit)
            idle.emplace_back(slot.owner, id);
    }
    std::vector<std::string> messages;
    for (auto const& [owner, id] : idle) {
        if (auto message = abort(owner, id))
            messages.push_back(std::move(*message));
    }
    return messages;
}

// Expires idle sessions first, so an overdue one fails on its own next call. A foreign session
// gets the same answer as a missing one and stays in the map. On success the caller owns the slot
// and must put it back to keep the session open.
Result<Slot> SaveRegistry::take_owned(std::string const& owner, std::string const& id)
{
    expire(m_now());
    auto found = m_slots.find(id);
    if (found == m_slots.end() || found->second.owner != owner)
        return Error::from(session_unavailable);
    auto slot = std::move(found->second);
    m_slots.erase(found);
    return slot;
}

Result<std::string> SaveRegistry::reserve(std::string const& owner)
{
    expire(m_now());
    if (!m_blocked.empty()) {
        std::string joined;
        for (auto const& message : m_blocked)
            joined += (joined.empty() ? "" : " ") + message;
        return Error::from(joined);
    }
    // Two windows may each hold one session: with one slot open its owner is refused and another
    // window gets in; with two, everyone is refused.
    bool owner_busy = m_slots.size() == 1 && m_slots.begin()->second.owner == owner;
    if (m_slots.size() > 1 || owner_busy)
        return Error::from("Finish or cancel the current original download first.");
    auto id = TRY(random_hex(16));
    m_slots.emplace(id, Slot { owner, nullptr, m_now() });
    return id;
}

Result<void> SaveRegistry::start(std::string const& owner, std::string const& id, std::filesystem::path const& chosen_path,
    std::string const& digest, std::uint64_t length)
{
    auto slot = TRY(take_owned(owner, id));
    if (!m_recovery_dir)
        return Error::from("Original recovery journal is unavailable.");
    if (length == 0 || length > max_original_bytes)
        return Error::from("Original exceeds the download limit.");

    auto staging = TRY(stage(chosen_path));
    auto recovery = record(*m_recovery_dir, staging.directory_path, staging.directory, staging.staging_name, staging.file);
    if (recovery.is_error()) {
        auto message = recovery.error().message;
        // No record covers this file yet, so it is removed directly; if that fails too, the
        // message must name its path.
        if (::unlinkat(staging.directory.get(), staging.staging_name.c_str(), 0) != 0)
            message += " Empty staging file needs recovery: " + (staging.directory_path / staging.staging_name).string();
        return Error::from(message);
    }

    slot.staged = std::make_unique<StagedSave>(std::move(staging), recovery.release_value(), length, digest);
    // Idle time counts from here, leaving out the time spent choosing a destination.
    slot.touched = m_now();
    m_slots.emplace(id, std::move(slot));
    return {};
}

Result<void> SaveRegistry::write(std::string const& owner, std::string const& id, std::vector<std::uint8_t> chunk)
{
    auto slot = TRY(take_owned(owner, id));
    if (!slot.staged)
        return Error::from(no_destination);
    auto& staged = *slot.staged;

    std::string error;
    // With 10 bytes expected and 8 written, a chunk of 2 passes and one of 3 is refused before
    // anything reaches the file.
    if (chunk.empty() || chunk.size() > max_chunk_bytes || staged.written + chunk.size() > staged.expected_length)
        error = chunk_invalid;
    else if (!append(staged.staging.file, chunk))
        error = "Could not write the original.";

    if (error.empty()) {
        // The offset is read before the count grows, and the size before the chunk is moved away.
        auto offset = staged.written;
        staged.written += chunk.size();
        staged.running.add(offset, std::move(chunk));
        slot.touched = m_now();
        m_slots.emplace(id, std::move(slot));
        return {};
    }

    // A failed chunk ends the session; what it staged goes with it.
    if (!staged.cleaned) {
        // Called here rather than left to the destructor, which discards the outcome. A failure
        // stays in m_blocked even if the destructor's later attempt succeeds.
        auto cleaned = staged.clean_up();
        if (cleaned.is_error()) {
            m_blocked.push_back(cleaned.error().message);
            return Error::from(error + " " + cleaned.error().message);
        }
    }
    return Error::from(error);
}

Result<std::string> SaveRegistry::finish(std::string const& owner, std::string const& id)
{
    auto slot = TRY(take_owned(owner, id));
    if (!slot.staged)
        return Error::from(no_destination);
    auto& staged = *slot.staged;

    Result<std::string> placed = Error::from("Original integrity did not match.");
    // The length is compared first, so the wait for the digest thread happens only when all bytes
    // have arrived. Both this and the placement must precede clean_up, which stops the thread and
    // removes the staging file.
    if (staged.written == staged.expected_length && staged.running.hex_digest() == staged.expected_digest)
        placed = place(staged.staging, staged.recovery, staged.written, staged.expected_digest);

    // The staging name and the record go in every case; after a placement the saved file stays,
    // since the staging name was only its second name.
    Result<void> cleaned {};
    if (!staged.cleaned)
        cleaned = staged.clean_up();

    std::string message;
    if (!placed.is_error() && !cleaned.is_error())
        return placed.release_value();
    if (placed.is_error())
        message = placed.error().message + (cleaned.is_error() ? " " + cleaned.error().message : "");
    else
        message = "Original saved at " + placed.value() + ". " + cleaned.error().message;
    // Depends on the exact wording of the message; other failures here do not block new sessions.
    if (message.find("Recovery record retained") != std::string::npos)
        m_blocked.push_back(message);
    return Error::from(message);
}

// Looks the slot up itself, since take_owned calls expire, which calls back into abort. An unknown
// id counts as already ended.
std::optional<std::string> SaveRegistry::abort(std::string const& owner, std::string const& id)
{
    auto found = m_slots.find(id);
    if (found == m_slots.end())
        return std::nullopt;
    if (found->second.owner != owner)
        return "Original save session belongs to another window.";
    auto slot = std::move(found->second);
    m_slots.erase(found);
    if (slot.staged && !slot.staged->cleaned) {
        auto cleaned = slot.staged->clean_up();
        if (cleaned.is_error()) {
            m_blocked.push_back(cleaned.error().message);
            return cleaned.error().message;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SaveRegistry::abort_all()
{
    // Grouped by owner because abort checks it; ids are copied since abort erases from the map.
    std::set<std::string> owners;
    for (auto const& [id, slot] : m_slots)
        owners.insert(slot.owner);
    std::vector<std::string> messages;
    for (auto const& owner : owners) {
        std::vector<std::string> ids;
        for (auto const& [id, slot] : m_slots) {
            if (slot.owner == owner)
                ids.push_back(id);
        }
        for (auto const& id : ids) {
            if (auto message = abort(owner, id))
                messages.push_back(std::move(*message));
        }
    }
    return messages;
}

}
