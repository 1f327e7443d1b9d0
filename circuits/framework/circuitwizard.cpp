#include "circuits/framework/circuitwizard.h"

#include <atomic>
#include <map>
#include <mutex>

namespace
{
std::atomic<qv::WizardHost*> installedHost { nullptr };

struct PageFactories
{
    std::mutex lock;
    std::map<juce::String, qv::WizardPageFactory> byName;
};

PageFactories& pageFactories()
{
    static PageFactories factories;
    return factories;
}
} // namespace

qv::WizardHost* qv::setWizardHost (WizardHost* host) noexcept
{
    return installedHost.exchange (host);
}

qv::WizardHost* qv::getWizardHost() noexcept
{
    return installedHost.load();
}

void qv::registerWizardPages (const juce::String& wizardName, WizardPageFactory factory)
{
    auto& f = pageFactories();
    const std::lock_guard<std::mutex> guard (f.lock);
    if (factory)
        f.byName[wizardName] = std::move (factory);
    else
        f.byName.erase (wizardName);
}

juce::Component* qv::createWizardPage (const juce::String& wizardName, const juce::String& pageName,
                                       II_circuit& circuit, genericlistener* listener)
{
    WizardPageFactory factory;
    {
        auto& f = pageFactories();
        const std::lock_guard<std::mutex> guard (f.lock);
        const auto it = f.byName.find (wizardName);
        if (it == f.byName.end())
            return nullptr;
        factory = it->second;
    }
    // Called outside the lock: a page's constructor may register pages too.
    return factory (pageName, circuit, listener);
}

//==============================================================================
void circuitwizardcallback::genericlistenerAdaptor::say (const juce::String&, const juce::var& value1,
                                                         const juce::var&, const juce::var&)
{
    if (owner == nullptr)
        return;
    owner->messageTexts.clear();
    owner->messageTitle.clear();
    owner->secondMessageText.clear();
    owner->turnTo (value1.toString());
}

circuitwizardcallback::circuitwizardcallback() = default;

circuitwizardcallback::~circuitwizardcallback()
{
    // The editor closes the pages before a module's circuits go; this covers
    // a circuit deleted some other way on the message thread. The pages see
    // the circuit as gone first: the rest of it may be destroyed already.
    masterReference.clear();
    if (juce::MessageManager::existsAndIsCurrentThread())
        closeWizard();
    adaptor.owner = nullptr;
}

bool circuitwizardcallback::prepareMessagePage (const juce::String&)
{
    return false;
}

juce::Component* circuitwizardcallback::createPage (const juce::String&, genericlistener*)
{
    return nullptr;
}

void circuitwizardcallback::onWizardClosed() {}

bool circuitwizardcallback::isWizardOpen() const
{
    return parent.getComponent() != nullptr;
}

bool circuitwizardcallback::startWizard (juce::Component* parentComponent, bool useMessageMode)
{
    if (isWizardOpen())
        return false;

    adaptor.owner = this;
    messageMode = useMessageMode;
    if (parentComponent == nullptr)
        return false;
    auto* host = qv::getWizardHost();
    parent = host != nullptr ? host->pageParentFor (*parentComponent) : parentComponent;
    turnTo ("start");
    return isWizardOpen();
}

void circuitwizardcallback::turnTo (const juce::String& pageName)
{
    bool turned = false;
    if (! messageMode)
    {
        // The closing page (if any) is deleted by its dialog after this
        // returns, so the next page exists before the last one goes.
        auto* page = isWizardOpen() ? createPage (pageName, &adaptor) : nullptr;
        adaptor.currentPage = page;
        turned = page != nullptr;
    }
    else
    {
        adaptor.currentPage = nullptr;
        turned = isWizardOpen() && prepareMessagePage (pageName);
    }

    if (turned)
    {
        showPage();
        return;
    }

    parent = nullptr;
    adaptor.currentPage = nullptr;
    onWizardClosed();
}

void circuitwizardcallback::showPage()
{
    auto* host = qv::getWizardHost();
    if (host == nullptr)
        return;

    if (! messageMode)
    {
        if (auto* page = adaptor.currentPage.getComponent())
            host->showPage (*page);
        return;
    }

    auto* p = parent.getComponent();
    juce::StringArray texts;
    for (int i = 0; i < juce::jmin (3, messageTexts.size()); ++i)
        texts.add (messageTexts[i]);
    texts.removeEmptyStrings();
    // Without a text nothing is shown; the wizard stays open until its
    // parent goes.
    if (p == nullptr || texts.isEmpty())
        return;
    adaptor.currentPage = host->showMessagePage (*p, adaptor, messageTitle, texts);
}

void circuitwizardcallback::closeWizard()
{
    // The page's close may tell its listener: nobody may turn a page now.
    auto* previousOwner = adaptor.owner;
    adaptor.owner = nullptr;
    if (auto* page = adaptor.currentPage.getComponent())
        if (auto* host = qv::getWizardHost())
            host->closePage (*page);
    adaptor.currentPage = nullptr;
    parent = nullptr;
    adaptor.owner = previousOwner;
}
