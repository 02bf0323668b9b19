#include "thumbnailremover.h"

#include "netreqfile.h"

ThumbnailRemover::ThumbnailRemover(QObject* parent) : QObject(parent) {}

ThumbnailRemover::~ThumbnailRemover() = default;

void ThumbnailRemover::add(const NetReqFile&) {}
