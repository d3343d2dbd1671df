#pragma once
// The dialog seam's test double: answers prepared by the test, every call recorded.

#include <deque>
#include <functional>

#include "app/Dialogs.h"

class FakeDialogs : public Dialogs {
public:
    struct Message {
        QString Text;
        QString Caption;
    };

    // Answers, taken one per call; an empty queue answers "cancelled".
    std::deque<std::vector<std::string>> Pictures;
    std::deque<std::string> Gifs;
    std::deque<std::string> SaveNames;
    std::deque<std::string> Folders;
    std::deque<TFont> Fonts;

    // What was asked and shown.
    int FileDialogs = 0;
    // The folder each picture dialog started in.
    std::vector<std::string> PictureFolders;
    // Answers to questions; an empty queue answers No.
    std::deque<bool> Answers;
    std::vector<QString> Questions;
    // Runs when an error box is shown, as the box would stand on screen.
    std::function<void()> WhileErrorShown;
    // Runs when a message box is shown, as the box would stand on screen.
    std::function<void()> WhileMessageShown;
    std::vector<QString> FolderPrompts;
    std::vector<TFont> FontsOffered;
    std::vector<Message> Messages;
    std::vector<QString> Errors;
    int AboutBoxes = 0;
    std::vector<std::string> ResultsOffered;

    std::vector<std::string> OpenPictures(QWidget*, FolderKind kind) override {
        ++FileDialogs;
        PictureFolders.push_back(LastFolder(kind));
        return Take(Pictures).value_or(std::vector<std::string>{});
    }
    std::optional<std::string> OpenGif(QWidget*) override {
        ++FileDialogs;
        return Take(Gifs);
    }
    std::optional<std::string> SaveGif(QWidget*) override {
        ++FileDialogs;
        return Take(SaveNames);
    }
    std::optional<std::string> BrowseFolder(QWidget*, const QString& prompt) override {
        FolderPrompts.push_back(prompt);
        return Take(Folders);
    }
    std::optional<TFont> PickFont(QWidget*, const TFont& current) override {
        FontsOffered.push_back(current);
        return Take(Fonts);
    }
    void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
        Messages.push_back({text, caption});
        if (WhileMessageShown) WhileMessageShown();
    }
    bool AskYesNo(QWidget*, const QString& text, const QString&) override {
        Questions.push_back(text);
        return Take(Answers).value_or(false);
    }
    void ShowError(QWidget*, const QString& text) override {
        Errors.push_back(text);
        if (WhileErrorShown) WhileErrorShown();
    }
    void ShowAbout(QWidget*) override { ++AboutBoxes; }
    void OfferResult(QWidget*, const std::string& gifPath) override { ResultsOffered.push_back(gifPath); }

private:
    template <class T>
    static std::optional<T> Take(std::deque<T>& answers) {
        if (answers.empty()) return std::nullopt;
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};
