/*
 * Loads a QML screen by trying the compiled-in copy and then the on-disk copy. Each try builds a
 * fresh component and context, both parented to the document parent. The caller's publish callback
 * fills each new context before the root object is created. For the whole search, load installs
 * captureMessage as the message handler, then restores the previous one and records which source
 * succeeded.
 */
#include "app/sceneloader.h"

#include "app/qmlres.h"
#include "diag/applog.h"

#include <QQmlEngine>

SceneLoader::SceneLoader(QQmlEngine *engine, QObject *documentParent)
    : m_engine(engine)
    , m_documentParent(documentParent)
{
}

void SceneLoader::discardDocument()
{
    // The previous try's component and context go first. The QPointers are null if their parent
    // already deleted them, and deleting null does nothing.
    delete m_document;
    delete m_context;
}

QObject *SceneLoader::attempt(const QString &url, bool failOnEarlyErrors, const Publish &publish)
{
    discardDocument();
    auto *document = new QQmlComponent(m_engine, qmlres::loadableUrl(url),
                                       QQmlComponent::PreferSynchronous, m_documentParent);
    auto *context = new QQmlContext(m_engine->rootContext(), m_documentParent);
    m_document = document;
    m_context = context;

    // Errors reach the start-up log through the captured message output.
    auto reportErrors = [document]() {
        for (const QQmlError &e : document->errors())
            qWarning("%s", qPrintable(e.toString()));
    };
    // Only the compiled-in copy stops here: a component already in error skips publish, and load
    // moves on to the disk copy.
    if (failOnEarlyErrors && document->isError()) {
        reportErrors();
        return nullptr;
    }
    // The context is filled before create, because bindings are evaluated while the root object is
    // built.
    publish(context);
    // A component that is still loading counts as a failure, just like one in error.
    if (document->isError() || !document->isReady()) {
        reportErrors();
        return nullptr;
    }
    QObject *root = document->create(context);
    if (!root)
        reportErrors();
    return root;
}

QObject *SceneLoader::load(const QString &documentName, const Publish &publish)
{
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    QObject *root = nullptr;
    m_lastSource = -1;
    const QString sources[] = {qmlres::qrcUrlFor(documentName), qmlres::assetUrlFor(documentName)};
    // Stops at the first source that yields a root, so the disk copy is only compiled when the
    // compiled-in one fails.
    for (int i = 0; i < 2 && !root; ++i) {
        root = attempt(sources[i], i == 0, publish);
        if (root)
            m_lastSource = i;
    }
    qmlres::noteScene(m_lastSource);
    // The previous handler is restored on every path, including when both sources fail.
    qInstallMessageHandler(previous);
    return root;
}
